// COM on the thread and the two factory classes.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <thread>

#include "com_holder.h"
#include "scoped_setting.h"

namespace {

// Every interface lands in a Com<IUnknown>, so callers only look at the HRESULT and whether out is
// null.
HRESULT MakeFactory(const CLSID& clsid, const IID& iid, Com<IUnknown>& out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&out));
}

TEST(Com, EachThreadInitialisesItsOwnCom) {
    Com<IUnknown> factory;
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory2, IID_IWICImagingFactory2, factory), CO_E_NOTINITIALIZED);
    EXPECT_EQ(factory.get(), nullptr);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A second initialisation in the same mode returns S_FALSE and still counts; one in the other
    // mode returns RPC_E_CHANGED_MODE and does not.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory2, IID_IWICImagingFactory2, factory), S_OK);

    // Another thread has not initialised COM, whatever this one did.
    std::thread([] {
        Com<IUnknown> other;
        EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory1, IID_IWICImagingFactory, other), CO_E_NOTINITIALIZED);
    }).join();

    factory.Reset();
    CoUninitialize();
    // Two successful initialisations (S_OK and S_FALSE) need two CoUninitialize calls: after the
    // first, factories can still be made, and after the second CO_E_NOTINITIALIZED returns.
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory2, IID_IWICImagingFactory2, factory), S_OK);
    factory.Reset();
    CoUninitialize();
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory2, IID_IWICImagingFactory2, factory), CO_E_NOTINITIALIZED);
}

TEST(Com, TheVersionOneFactoryLacksTheVersionTwoInterface) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    Com<IUnknown> factory;
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory1, IID_IWICImagingFactory2, factory), E_NOINTERFACE);
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory1, IID_IWICImagingFactory, factory), S_OK);
    factory.Reset();
    // A CLSID that is really an interface ID is not a registered class.
    EXPECT_EQ(MakeFactory(IID_IWICImagingFactory, IID_IUnknown, factory), REGDB_E_CLASSNOTREG);
    {
        // The setting unregisters the version-two class for its scope; once the scope ends the
        // same call succeeds again.
        ScopedSetting noVersion2("KEST_SIM_WIC_FACTORY", "1");
        EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory2, IID_IWICImagingFactory, factory),
                  REGDB_E_CLASSNOTREG);
    }
    EXPECT_EQ(MakeFactory(CLSID_WICImagingFactory2, IID_IWICImagingFactory, factory), S_OK);
    factory.Reset();
    CoUninitialize();
}

} // namespace
