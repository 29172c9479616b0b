#include "PendingRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Kest {
namespace {

struct Arrival {
    std::string peer;
    bool slow;
    std::string request;
};

std::vector<std::string> AnswerOrder(const std::vector<Arrival>& arrivals) {
    PendingRequests<std::string> pending;
    for (const Arrival& arrival : arrivals) {
        pending.Add(arrival.peer, arrival.slow, arrival.request);
    }
    std::vector<std::string> order;
    while (std::optional<std::string> next = pending.Next()) {
        order.push_back(*next);
    }
    EXPECT_TRUE(pending.Empty());
    return order;
}

TEST(PendingRequests, QuickRequestsGoAheadOfSlowOnesButNotOfTheirPeersEarlierOnes) {
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        std::vector<std::string> order;
    } cases[] = {
        {"a heartbeat behind a crowd's registrations",
         {{"a", true, "register a"}, {"b", true, "register b"}, {"c", false, "beat c"}},
         {"beat c", "register a", "register b"}},
        {"all quick: as they came",
         {{"a", false, "beat a"}, {"b", false, "beat b"}, {"c", false, "beat c"}},
         {"beat a", "beat b", "beat c"}},
        {"a peer's heartbeat after its own registration",
         {{"a", true, "register a"}, {"a", false, "beat a"}, {"b", false, "beat b"}},
         {"beat b", "register a", "beat a"}},
        {"a peer's registration after its own heartbeat",
         {{"b", true, "register b"}, {"a", false, "beat a"}, {"a", true, "register a"}},
         {"beat a", "register b", "register a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerOrder(c.arrivals), c.order) << c.name;
    }
}

TEST(PendingRequests, AFloodOfQuickRequestsStarvesNoRegistration) {
    std::vector<Arrival> arrivals = {{"slow", true, "register"}};
    for (int i = 0; i < 100; ++i) {
        arrivals.push_back({"peer" + std::to_string(i), false, "beat " + std::to_string(i)});
    }
    const std::vector<std::string> order = AnswerOrder(arrivals);
    ASSERT_EQ(order.size(), arrivals.size());
    EXPECT_EQ(order[PendingRequests<std::string>::kQuickPerOldest], "register");
    EXPECT_EQ(order.back(), "beat 99");
}

} // namespace
} // namespace Kest
