// The application's resource table: objects a page holds by number (a loaded store, for instance) until
// it closes them with plugin:resources|close.
//
// Threads: any; the table has its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/result.h"
#include "platform/core/app.h"

namespace wendro {

// What a plugin puts in the table; it is freed with its last holder after close.
class Resource {
 public:
  virtual ~Resource() = default;
  // Called once, by close, before the table lets go of it.
  virtual void close() {}
};

class ResourceTable {
 public:
  // Answers the new resource's id (never 0, never given twice).
  std::uint32_t add(std::shared_ptr<Resource> resource);
  // The resource of that id and type, or null.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }
  std::shared_ptr<Resource> find(std::uint32_t rid) const;
  // Removes and closes it; an id that is not in the table is an error.
  Result<void> close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

// The application's table, made on first use.
std::shared_ptr<ResourceTable> resource_table(const AppHandle& app);

// "resource id RID is invalid"
std::string invalid_resource_text(std::uint32_t rid);

}  // namespace wendro
