// The desktop's session bus as SDL's video start meets it. SDL asks the bus
// about the screen saver and input methods; with no bus named, libdbus
// starts one itself (autolaunch) by forking this process, many threads
// running, to run dbus-launch, and a child that hangs before exec holds the
// window's start on its pipe for good. A desktop session names its bus;
// where none is named and none sits at the usual place, the process is
// pointed at no bus, so that SDL goes on without one.
//
// Call on the thread that starts SDL's video, before it does: it may set an
// environment variable, which no other thread should be reading then.
#pragma once

namespace plat {

// The address given to libdbus where there is no session bus to use.
inline constexpr const char* kNoSessionBusAddress = "unix:path=/nonexistent/no-session-bus";

// Leaves a named bus (DBUS_SESSION_BUS_ADDRESS not empty) and a bus at
// $XDG_RUNTIME_DIR/bus alone; otherwise names kNoSessionBusAddress.
void keepVideoStartFromLaunchingABus();

}  // namespace plat
