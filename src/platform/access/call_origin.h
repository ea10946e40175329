// What the bridge knows of where a call came from.
#pragma once

#include "platform/url/url.h"

namespace wendro {

struct CallOrigin {
  enum class Kind : std::uint8_t { local, remote };
  Kind kind = Kind::local;
  url::Url url;  // the calling page's URL when remote

  static CallOrigin local() { return {}; }
  static CallOrigin remote(url::Url u) { return {Kind::remote, std::move(u)}; }
  bool is_local() const { return kind == Kind::local; }
};

}  // namespace wendro
