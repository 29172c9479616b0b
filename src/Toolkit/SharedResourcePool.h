// Resources made once per key (a device or a device context) and shared by everyone who asks for that key
// while any holder keeps them; the last holder's release removes them from the pool.
//
// Thread safety: GetOrCreate and the release of a set may run on any thread; the map's mutex guards both. A
// new set is constructed under that mutex, so creations for one pool are serialised; constructors may take
// another pool's mutex (the sprite batch's device pool takes the states pool's), never the other way round.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace Toolkit {

template <typename TKey, typename TData>
class SharedResourcePool {
public:
    SharedResourcePool() : resourceMap(std::make_shared<ResourceMap>()) {}

    SharedResourcePool(const SharedResourcePool&) = delete;
    SharedResourcePool& operator=(const SharedResourcePool&) = delete;

    // The key's live set, or a new one constructed as TData(key); the constructor's exceptions pass through
    // and leave nothing in the pool.
    std::shared_ptr<TData> GetOrCreate(TKey key) {
        // Declared before the lock: should anything after the construction throw, the new set is destroyed
        // after the mutex is released, since its destruction locks the same mutex.
        std::shared_ptr<TData> created;
        std::lock_guard<std::mutex> lock(resourceMap->mutex);
        auto found = resourceMap->find(key);
        if (found != resourceMap->end()) {
            if (std::shared_ptr<TData> existing = found->second.lock()) {
                return existing;
            }
            // Its set is being destroyed: it counts as absent.
            resourceMap->erase(found);
        }
        created = std::make_shared<WrappedData>(key, resourceMap);
        resourceMap->insert({key, created});
        return created;
    }

private:
    struct ResourceMap : std::map<TKey, std::weak_ptr<TData>> {
        std::mutex mutex;
    };

    struct WrappedData : public TData {
        WrappedData(TKey key, std::shared_ptr<ResourceMap> map)
            : TData(key), key(key), resourceMap(std::move(map)) {}

        ~WrappedData() {
            {
                std::lock_guard<std::mutex> lock(resourceMap->mutex);
                auto found = resourceMap->find(key);
                // A set made for the key meanwhile is alive: its entry stays.
                if (found != resourceMap->end() && found->second.expired()) {
                    resourceMap->erase(found);
                }
            }
            resourceMap.reset();
            // TData's own destructor runs after this body, with no lock held.
        }

        TKey key;
        std::shared_ptr<ResourceMap> resourceMap;
    };

    std::shared_ptr<ResourceMap> resourceMap;
};

} // namespace Toolkit
