/*
 * Opens its own connection to an X server and turns window listing, closing and key presses into X
 * requests and synthetic events. The constructor finds the root window and interns the atoms that
 * the later calls share. Shown supplies the window ids that Close and PressKey take, and returns
 * an empty list when there is no connection. Close and PressKey use the connection unchecked, so
 * Ok() must hold before either is called.
 */
#pragma once
// Another program's windows on an X display, driven as a window manager and a keyboard do: its
// top-level windows on screen with their titles, the close box (WM_DELETE_WINDOW) and a key
// pressed in a window after giving it the input focus. Plain xcb, so that the test needs nothing
// but the X server.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nb::test {

class XDriver {
public:
    struct Window {
        xcb_window_t id = 0;
        std::string title;
    };

    explicit XDriver(const std::string& display) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) {
            // xcb_connect returns an object even on failure, which still has to be released; the
            // null pointer then marks the failure for Ok(), Shown() and the destructor.
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        // The first screen's root is used, whatever screen number the display string names.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        protocols_ = Atom("WM_PROTOCOLS");
        deleteWindow_ = Atom("WM_DELETE_WINDOW");
        netName_ = Atom("_NET_WM_NAME");
        utf8_ = Atom("UTF8_STRING");
    }
    ~XDriver() {
        if (conn_) xcb_disconnect(conn_);
    }
    // A copy would disconnect the same connection a second time.
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;

    bool Ok() const { return conn_ != nullptr; }

    // The top-level windows that are on screen, bottom to top.
    std::vector<Window> Shown() {
        std::vector<Window> out;
        if (!conn_) return out;
        // Only direct children of the root are listed, so a client window that a window manager
        // has put inside a frame is not found itself.
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attr = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, children[i]), nullptr);
            // A window destroyed since the tree was read gives no reply and is skipped;
            // override-redirect windows, such as menus and tooltips, are left out.
            const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE && !attr->override_redirect;
            std::free(attr);
            if (viewable) out.push_back({children[i], Title(children[i])});
        }
        std::free(tree);
        return out;
    }

    // What the close box of a window manager's frame sends.
    void Close(xcb_window_t w) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = protocols_;
        ev.data.data32[0] = deleteWindow_;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(conn_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
    }

    // The window gets the keyboard, then the key goes down and up in it.
    void PressKey(xcb_window_t w, xcb_keysym_t sym) {
        const xcb_keycode_t code = KeyCode(sym);
        if (!code) return;
        xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(conn_);
        // The flush has sent the focus request; the pause gives the other program time to handle
        // it before the key arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            // The state field stays zero, so the key arrives without modifiers.
            xcb_key_press_event_t ev{};
            ev.response_type = type;
            ev.detail = code;
            ev.time = XCB_CURRENT_TIME;
            ev.root = root_;
            ev.event = w;
            ev.child = XCB_NONE;
            ev.same_screen = 1;
            const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(conn_, 1, w, mask, reinterpret_cast<const char*>(&ev));
        }
        xcb_flush(conn_);
    }

private:
    xcb_atom_t Atom(const char* name) {
        auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    std::string Property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        // The length counts 32-bit units, so at most 4096 bytes are read; a missing property or
        // one of another type yields an empty string.
        auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 1024), nullptr);
        std::string s;
        if (r) s.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return s;
    }

    std::string Title(xcb_window_t w) {
        std::string t = Property(w, netName_, utf8_);
        return t.empty() ? Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) : t;
    }

    // Returns 0 when no key carries the symbol, which cannot clash with a real keycode, as those
    // start at 8.
    xcb_keycode_t KeyCode(xcb_keysym_t sym) {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        auto* r = xcb_get_keyboard_mapping_reply(
            conn_, xcb_get_keyboard_mapping(conn_, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)),
            nullptr);
        if (!r) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        xcb_keycode_t found = 0;
        // The symbols lie in one row per keycode: with 7 per keycode and a first keycode of 8,
        // index 210 is row 30, keycode 38.
        for (int k = 0; k < count && !found; ++k)
            for (int j = 0; j < r->keysyms_per_keycode; ++j)
                if (syms[k * r->keysyms_per_keycode + j] == sym) {
                    found = static_cast<xcb_keycode_t>(first + k);
                    break;
                }
        std::free(r);
        return found;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = 0, deleteWindow_ = 0, netName_ = 0, utf8_ = 0;
};

}   // namespace nb::test
