// x_window: finds a top-level window of the X server by its title and
// asks it to close, as a window manager does, for the smoke test in a
// real X server.
//
//   x_window wait TITLE MILLISECONDS   prints the id of the window titled
//                                      TITLE (_NET_WM_NAME, UTF-8) once
//                                      there is one; status 1 if none came
//   x_window close ID                  sends it WM_DELETE_WINDOW
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string TitleOf(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* value = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &value) == Success &&
      value != nullptr) {
    title.assign(reinterpret_cast<const char*>(value), count);
  }
  if (value != nullptr) XFree(value);
  return title;
}

// The window under `root`, down to the children of its children (a
// window manager, should there be one, puts a frame around each).
Window Find(Display* display, Window root, const std::string& title, int depth) {
  Window parent = None;
  Window unused = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &unused, &parent, &children, &count) == 0) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i) {
    if (TitleOf(display, children[i]) == title) found = children[i];
    if (found == None && depth > 0) found = Find(display, children[i], title, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4 && !(argc == 3 && std::strcmp(argv[1], "close") == 0)) {
    std::fprintf(stderr, "usage: x_window wait TITLE MILLISECONDS | x_window close ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_window: cannot open the display\n");
    return 1;
  }
  int status = 1;
  if (std::strcmp(argv[1], "wait") == 0) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[3]));
    while (std::chrono::steady_clock::now() < until) {
      const Window window = Find(display, DefaultRootWindow(display), argv[2], 2);
      if (window != None) {
        std::printf("%lu\n", window);
        status = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(argv[2], nullptr, 10);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XSync(display, False);
    status = 0;
  }
  XCloseDisplay(display);
  return status;
}
