#!/usr/bin/python3
"""Drives the running MorvexVPN from outside its process, as an assistive technology does: through
AT-SPI, the desktop's accessibility bus. Run it as the desktop user inside the application's session
(the same DISPLAY and DBUS_SESSION_BUS_ADDRESS). Each subcommand exits 0 when it did what it says,
else 1 with one line on stderr telling what it did not find or which state it saw instead (2: usage).

  wait-ready                       the application's window is on the bus (60 s)
  sign-in EMAIL PASSWORD           "Sign In", the sign-in window's form, then the dashboard
  choose-protocol NAME             WireGuard, OpenVPN-UDP, OpenVPN-TCP, IKEv2, IPSec or Automatic
  connect | disconnect             the dashboard's connect button (disconnect: or cancel connecting)
  wait-state connected|disconnected [SECONDS]   the dashboard's title says so (default 60 s)
  kill-switch on|off               the switch on the preferences' VPN page
  wait-sheet [SECONDS]             the kill switch's sheet ("Internet Blocked by Kill Switch") shows,
                                   its countdown running (default 60 s); says what the dashboard
                                   beneath it says meanwhile
  quit                             the application menu's quit entry; its question answered "Yes"
  dump                             every application's accessible tree (role, name, states)

What the session needs: the application started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, or after
the accessibility bus was enabled (org.a11y.Status IsEnabled; Qt reads it once, at start); for the
sign-in window's page QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY=1 (or --force-renderer-accessibility
in QTWEBENGINE_CHROMIUM_FLAGS) in the application's environment, without which Qt WebEngine 6.4
keeps the page off the bus and sign-in types blind; DISPLAY in the session bus's activation
environment, so that the registry it starts can synthesize the pointer and the keys.

Controls are found by accessible name among those on screen: the product's fixed identifiers
("btn_connect"), or texts in any language of the bundle's Localizable.strings (the bundle of the
running program, or MORVEX_BUNDLE_PATH). Buttons are pressed through their action; what has none
(the pop-ups' buttons, the web page, a list's items) is clicked with the pointer; text is typed.
MORVEX_DRIVE_SHOTS=DIR: a failing subcommand leaves a picture of the screen there (ImageMagick).
"""
import glob
import inspect
import os
import re
import shutil
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)  # the action names' getter, the only one there is

APP, SIGN_IN_APP = "MorvexVPN", "MorvexVPNSignIn"
# The protocol pop-up's items (model/VPNProtocol.cpp's titles) by the names this tool takes.
PROTOCOLS = {"WireGuard": "WireGuard", "OpenVPN-UDP": "UDP", "OpenVPN-TCP": "TCP", "IKEv2": "IKEv2", "IPSec": "IPSec"}
STATES = {"connected": "title_connected", "connecting": "title_connecting", "disconnected": "title_disconnected"}
S = Atspi.StateType


class Failure(Exception):
    pass


# ---- the bus and the tree

def check_bus():
    """libatspi aborts the process when there is no accessibility bus: ask for one first."""
    try:
        Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, GLib.VariantType("(s)"),
            Gio.DBusCallFlags.NONE, 10000)
    except GLib.Error as e:
        raise Failure(f"no accessibility bus in this session (org.a11y.Bus: {e.message})") from None


def safe(call, otherwise):
    try:
        return call()
    except GLib.Error:  # an object, or an application, that has just gone
        return otherwise


def name_of(node):
    return safe(node.get_name, "") or ""


def role_of(node):
    return safe(node.get_role_name, "gone")


def has(node, state):
    return safe(lambda: node.get_state_set().contains(state), False)


def children(node):
    return [c for c in (safe(lambda i=i: node.get_child_at_index(i), None) for i in range(safe(node.get_child_count, 0)))
            if c is not None]


def applications(name=None):
    return [a for a in children(Atspi.get_desktop(0)) if name is None or name_of(a) == name]


def walk(node, everything=False):
    """The node's descendants, depth first; without `everything`, only those that show."""
    for child in children(node):
        if everything or has(child, S.SHOWING):
            yield child
            yield from walk(child, everything)


def extents(node):
    return node.get_extents(Atspi.CoordType.SCREEN)


def on_screen(node, window):
    """Its middle lies in its window: the panels that slide in wait beside the window, shown."""
    e, w = safe(lambda: extents(node), None), safe(lambda: extents(window), None)
    if e is None or w is None:
        return False
    x, y = e.x + e.width // 2, e.y + e.height // 2
    return w.x <= x < w.x + w.width and w.y <= y < w.y + w.height


def find_all(name=None, role=None, app=APP, where=None):
    """The controls on screen, by name (a text or a set of texts) and role ("push button|label")."""
    names = {name} if isinstance(name, str) else name
    found = []
    for a in applications(app):
        a.clear_cache()  # nothing runs the events that would keep the cache up to date
        for window in (w for w in children(a) if has(w, S.SHOWING)):
            found += [n for n in walk(window) if (names is None or name_of(n) in names)
                      and (role is None or role_of(n) in role.split("|")) and on_screen(n, window)
                      and (where is None or where(n))]
    return found


def wait_for(what, probe, timeout=30.0, seen=None):
    """probe() until it answers something true; else a Failure naming `what` and what `seen` tells."""
    deadline = time.monotonic() + timeout
    while not (result := probe()) and time.monotonic() < deadline:
        time.sleep(0.2)
    if not result:
        raise Failure(f"waited {timeout:.0f} s for {what} in vain" + (f"; {seen()}" if seen else ""))
    return result


def maybe(probe, timeout):
    try:
        return wait_for("", probe, timeout)
    except Failure:
        return None


def find(name=None, role=None, app=APP, timeout=30.0, where=None):
    what = f"{app}'s {role or 'control'}" + (f" {sorted(name) if isinstance(name, set) else repr(name)}" if name else "")
    return wait_for(what, lambda: find_all(name, role, app, where), timeout, lambda: shown(app))[0]


def shown(app=APP):
    """The named controls on screen, to tell what the screen showed instead."""
    roles = ("push button", "check box", "label", "combo box", "text", "password text", "heading")
    names = [f"{role_of(n)} {name_of(n)!r}" for n in find_all(app=app, where=lambda n: name_of(n) and role_of(n) in roles)]
    return ("shown: " + ", ".join(names[:30]) + (" …" if len(names) > 30 else "")) if names else f"{app} shows nothing"


_strings = {}


def texts(key):
    """A key's text in each language of the application's Localizable.strings."""
    if not _strings:
        apps = applications(APP)
        bundle = os.environ.get("MORVEX_BUNDLE_PATH") or (
            os.path.dirname(os.path.dirname(os.path.realpath(f"/proc/{apps[0].get_process_id()}/exe"))) if apps else "")
        for table in glob.glob(os.path.join(bundle, "Resources", "*.lproj", "Localizable.strings")):
            with open(table, encoding="utf-8") as f:
                for k, v in re.findall(r'^"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)";', f.read(), re.M):
                    _strings.setdefault(k, set()).add(v.replace('\\"', '"').replace("\\n", "\n"))
        if not _strings:
            raise Failure(f"no Localizable.strings in the application's bundle {bundle!r} (MORVEX_BUNDLE_PATH sets it)")
    return _strings.get(key, set())


# ---- acting

def press(node):
    """Its press (or toggle) action, else a click."""
    names = [node.get_action_name(i) for i in range(node.get_n_actions())] if "Action" in node.get_interfaces() else []
    wanted = [n for n in ("Press", "Toggle") if n in names]
    if wanted:
        node.do_action(names.index(wanted[0]))
    else:
        click(node)


def click(node, x=None, y=None):
    """A left click in its middle (or at x, y inside it), as the pointer gives it; the window it is
    in takes the keyboard's focus then (without a window manager only so)."""
    e = extents(node)
    Atspi.generate_mouse_event(e.x + (e.width // 2 if x is None else x), e.y + (e.height // 2 if y is None else y), "b1c")


def key(keysym):
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


def type_into(field, value):
    click(field)
    wait_for(f"the focus in the {role_of(field)} {name_of(field)!r}", lambda: has(field, S.FOCUSED), 10)
    Atspi.generate_keyboard_event(0, value, Atspi.KeySynthType.STRING)
    wait_for(f"{len(value)} characters in the {role_of(field)} {name_of(field)!r}",
             lambda: field.get_character_count() == len(value), 10, lambda: f"it holds {field.get_character_count()}")


def popup_menu_of(button, timeout=10):
    """Presses `button` and answers the popup menu it opens. Qt keeps popups out of the application's
    tree; an assistive technology hears of them: the menu's "showing" event carries it."""
    menus = []

    def heard(event):
        if role_of(event.source) == "popup menu" and event.detail1:
            menus.append(event.source)
            Atspi.event_quit()
    listener = Atspi.EventListener.new(heard)
    listener.register("object:state-changed:showing")
    GLib.timeout_add(100, lambda: press(button))
    give_up = GLib.timeout_add(int(timeout * 1000), Atspi.event_quit)
    Atspi.event_main()
    listener.deregister("object:state-changed:showing")
    if not menus:
        raise Failure(f"no popup menu within {timeout:.0f} s of pressing {name_of(button)}")
    GLib.source_remove(give_up)
    return menus[0]


# ---- the application's pages

def dashboard_state():
    """The dashboard title's state: the title label's accessible description holds its words."""
    labels = find_all("lbl_dashboard_description", "label")
    if not labels:
        return "not on the dashboard"
    text = labels[0].get_description()
    return next((state for state, key in STATES.items() if text in texts(key)), f"unknown ({text!r})")


def open_dashboard():
    if not find_all("btn_connect"):
        press(find("btn_tab_dashboard"))
    find("btn_connect", timeout=10)


def open_vpn_preferences():
    if not find_all("btn_kill_switch"):
        press(find("btn_tab_preferences"))
    return find("btn_kill_switch", timeout=10)


def protocol_popup():
    """The protocol page's pop-up: the combo box offering the protocols (its name is its current item)."""
    return find(role="combo box", timeout=10,
                where=lambda n: any(name_of(item) in PROTOCOLS.values() for item in walk(n, everything=True)))


def manual_mode():
    # Automatic mode fades the manual options: the label of the selected protocol is disabled.
    return has(find(set(PROTOCOLS.values()), "label", timeout=10), S.ENABLED)


# ---- the subcommands

def wait_ready():
    wait_for(f"{APP}'s window on the accessibility bus", lambda: any(walk(a) for a in applications(APP)), 60,
             lambda: f"applications on the bus: {[name_of(a) for a in applications()]}; {APP} shows its widgets there "
                     "when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 or with the bus's IsEnabled on")
    print(f"ready: {APP}'s window is on the accessibility bus")


def sign_in(email, password):
    press(find("btn_sign_in"))
    page = find(role="document web", app=SIGN_IN_APP, timeout=60)
    if user := maybe(lambda: find_all(role="text", app=SIGN_IN_APP), 15):
        type_into(user[0], email)
        type_into(find(role="password text", app=SIGN_IN_APP), password)
        click(find(role="push button", app=SIGN_IN_APP, where=lambda n: has(n, S.IS_DEFAULT)))
        how = "filled in through the bus"
    else:
        # The page's contents are not on the bus (see above): a click on the page's margin, then the
        # keyboard alone: Tab to the first field, the e-mail, Tab, the password, Return submits.
        click(page, 5, 5)
        for text in (None, email, None, password):
            key(0xFF09) if text is None else Atspi.generate_keyboard_event(0, text, Atspi.KeySynthType.STRING)
            time.sleep(0.2)
        key(0xFF0D)
        how = "typed blind: the page's fields are not on the bus"
    find("btn_connect", timeout=60)
    print(f"signed in as {email} ({how}); the dashboard shows")


def choose_protocol(name):
    if name != "Automatic" and name not in PROTOCOLS:
        raise Failure(f"unknown protocol {name!r}: one of {', '.join(PROTOCOLS)} or Automatic")
    open_vpn_preferences()
    if not find_all("btn_protocol_manual"):
        press(find("btn_open_protocol_settings"))
    find("btn_protocol_manual", timeout=10)
    popup = protocol_popup()
    offered = [name_of(n) for n in walk(popup, everything=True) if role_of(n) == "list item"]
    if name == "Automatic":
        if manual_mode():
            press(find("btn_protocol_automatic"))
            wait_for("automatic mode", lambda: not manual_mode(), 10, lambda: "the manual options are still on")
    else:
        wanted = PROTOCOLS[name]
        if wanted not in offered:
            raise Failure(f"the protocol pop-up offers no {name} ({wanted!r}); it offers {offered}")
        if not manual_mode():
            press(find("btn_protocol_manual"))
            # "Turn Off Automatic Protocol?": its "Turn Off" leaves the protocol to the user.
            click(find(texts("automatic.disable.alert.button.one"), "label|push button", timeout=10))
            wait_for("manual mode", manual_mode, 10, lambda: "the manual options are still faded")
        if name_of(popup) != wanted:
            popup.clear_cache()
            if not any(walk(popup)):  # its list is not open yet
                press(popup)
            click(wait_for(f"the pop-up's list showing {wanted!r}",
                           lambda: popup.clear_cache() or [n for n in walk(popup) if name_of(n) == wanted], 10)[0])
        wait_for(f"{wanted!r} chosen", lambda: name_of(protocol_popup()) == wanted, 10,
                 lambda: f"the pop-up shows {name_of(protocol_popup())!r}")
    press(find(texts("preferences.page.back"), "push button"))
    open_dashboard()
    print(f"protocol {name} chosen; back on the dashboard")


def connect():
    open_dashboard()
    if dashboard_state() != "disconnected":
        raise Failure(f"the dashboard says {dashboard_state()}, not disconnected")
    # The first press may only fetch the recommended location; a user presses again then.
    for _ in range(3):
        press(find("btn_connect"))
        if maybe(lambda: dashboard_state() in ("connecting", "connected"), 10):
            print(f"connect pressed; the dashboard says {dashboard_state()}")
            return
    raise Failure(f"three presses of btn_connect left the dashboard {dashboard_state()}")


def disconnect():
    open_dashboard()
    state = dashboard_state()
    if state not in ("connecting", "connected"):
        raise Failure(f"the dashboard says {state}: nothing to disconnect")
    press(find("btn_cancel_connection" if state == "connecting" else "btn_connect"))
    print(f"{'cancel' if state == 'connecting' else 'disconnect'} pressed")


def wait_state(wanted, seconds="60"):
    if wanted not in ("connected", "disconnected"):
        raise Failure(f"unknown state {wanted!r}: connected or disconnected")
    wait_for(f"the dashboard saying {wanted}", lambda: dashboard_state() == wanted, float(seconds),
             lambda: f"it says {dashboard_state()}")
    # Connected, the card names the protocol dialled.
    over = [name_of(n) for n in find_all(set(PROTOCOLS.values()), "label")] if wanted == "connected" else []
    print(f"the dashboard says {wanted}" + (f", over {over[0]}" if over else ""))


def kill_switch(wanted):
    if wanted not in ("on", "off"):
        raise Failure(f"kill-switch takes on or off, not {wanted!r}")
    on = wanted == "on"
    checked = lambda: has(find("btn_kill_switch", timeout=10), S.CHECKED)  # noqa: E731
    if has(open_vpn_preferences(), S.CHECKED) != on:
        # Clicked with the pointer: the switch's accessible "Toggle" flips it without the click its
        # page acts on, so the kill switch itself would stay as it was.
        click(find("btn_kill_switch"))
        wait_for(f"the kill switch {wanted}", lambda: checked() == on, 10, lambda: f"it is {'on' if checked() else 'off'}")
        # On asks the helper; a refusal turns the switch back off and says why beside it. No sign
        # comes of a yes: the switch is watched a few seconds.
        reasons = texts("killswitch.unavailable.no.helper") | texts("killswitch.unavailable.refused") | \
            texts("killswitch.unavailable.not.running")
        # A refusal by the helper names itself and its reason: its text begins as "helper.refused %@" does.
        refused = tuple(t.split("%@")[0] for t in texts("helper.refused %@"))
        said = lambda: [name_of(n) for n in find_all(role="label", where=lambda n: name_of(n) in reasons or  # noqa: E731
                                                      bool(refused and (name_of(n) or "").startswith(refused)))]
        if on and maybe(lambda: not checked() or said(), 3):
            raise Failure(f"the kill switch went back off: {said()}")
    open_dashboard()
    print(f"kill switch {wanted}")


def wait_sheet(seconds="60"):
    # The sheet that comes when a connection fails while the kill switch's table holds the network:
    # its title, and the countdown line beneath it that ends it and reconnects.
    titles, counting = texts("alert.iks.UTC.title"), tuple(t.split("%@")[0] for t in texts("alert.iks.UTC.counter.message %@"))
    counter = lambda: find_all(role="label", where=lambda n: (name_of(n) or "").startswith(counting))  # noqa: E731
    deadline = time.monotonic() + float(seconds)
    while True:
        wait_for("the kill switch's sheet", lambda: find_all(titles, "label"), max(1.0, deadline - time.monotonic()),
                 lambda: f"the dashboard says {dashboard_state()}; on screen: {shown()}")
        line = wait_for("its countdown", counter, 5, shown)
        # The dashboard beneath is read while the countdown still runs, between two sightings of
        # it: at zero the countdown redials, and the dashboard then says connecting. A countdown
        # that ran out meanwhile (a slow look) leaves nothing said: its redial gets no answer
        # either, and the sheet comes again.
        under = dashboard_state()
        if counter():
            break
        if time.monotonic() >= deadline:
            raise Failure(f"the countdown ended each time before the dashboard beneath it was read (it said {under})")
    print(f"the kill switch's sheet shows, counting down: {name_of(line[0])!r}; the dashboard beneath says {under}")


def quit_app():
    entries = [n for n in walk(popup_menu_of(find("btn_menu"))) if role_of(n) == "menu item"]
    quits = [n for n in entries if name_of(n) in texts("status.menu.quit.app")]
    if not quits:
        raise Failure(f"the application menu has no quit entry; it holds {[name_of(n) for n in entries]}")
    press(quits[0])
    # With a tunnel up the application asks first ("Quit MorvexVPN?"); the user who asked to quit
    # answers "Yes", which disconnects, then quits.
    said = ""
    if question := maybe(lambda: find_all(texts("app.quit"), "label"), 2):
        answer = find(texts("yes"), "push button")
        said = f" (answered {name_of(answer)!r} to {name_of(question[0])!r})"
        press(answer)
    wait_for(f"{APP} leaving the bus", lambda: not applications(APP), 30, shown)
    print("quit" + said)


def dump():
    def show(node, depth):
        states = [S(s).value_nick for s in safe(lambda: node.get_state_set().get_states(), [])]
        print(f"{'  ' * depth}{role_of(node)} {name_of(node)!r} [{' '.join(states)}]")
        for child in children(node):
            show(child, depth + 1)
    for app in applications():
        app.clear_cache()
        show(app, 0)


COMMANDS = {"wait-ready": wait_ready, "sign-in": sign_in, "choose-protocol": choose_protocol, "connect": connect,
            "disconnect": disconnect, "wait-state": wait_state, "kill-switch": kill_switch, "wait-sheet": wait_sheet, "quit": quit_app,
            "dump": dump}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS:
        print(__doc__, file=sys.stderr)
        return 2
    command, args = argv[1], argv[2:]
    try:
        inspect.signature(COMMANDS[command]).bind(*args)
    except TypeError as e:
        print(f"drive {command}: wrong arguments ({e})", file=sys.stderr)
        return 2
    try:
        check_bus()
        COMMANDS[command](*args)
    except (Failure, GLib.Error) as e:
        if (folder := os.environ.get("MORVEX_DRIVE_SHOTS")) and shutil.which("import"):
            os.makedirs(folder, exist_ok=True)
            shot = os.path.join(folder, f"{time.strftime('%H%M%S')}-{command}.png")
            subprocess.run(["import", "-window", "root", shot], stderr=subprocess.DEVNULL, check=False)
        print(f"drive {command}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
