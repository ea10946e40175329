// The process's desktop identity (application id and its desktop entry), set first at every start.
#pragma once

namespace wendro {

// Never fails; logs its own failures.
// FIXME: a stub until the identity work lands: it will write the desktop entry named from the
// application identifier and become a declaration here with its body in identity.cpp.
inline void notification_setup() {}

}  // namespace wendro
