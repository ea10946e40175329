#include "platform/core/resources.h"

#include <string>

namespace wendro {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids are not reused while the table is alive; after 2^32 - 1 of them the first free one is taken.
  while (next_ == 0 || resources_.contains(next_)) ++next_;
  const std::uint32_t rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

Result<void> ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rid);
    if (it == resources_.end()) return fail(invalid_resource_text(rid));
    resource = std::move(it->second);
    resources_.erase(it);
  }
  // Outside the lock: closing may save a file or call back into the table.
  resource->close();
  return {};
}

std::shared_ptr<ResourceTable> resource_table(const AppHandle& app) {
  if (auto table = app.managed_state<ResourceTable>()) return table;
  // Two first users may race: the first registration wins and both read it back.
  app.manage_state(std::make_shared<ResourceTable>());
  return app.managed_state<ResourceTable>();
}

std::string invalid_resource_text(std::uint32_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

}  // namespace wendro
