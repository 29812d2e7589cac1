#!/usr/bin/python3
"""A Secret Service stand-in on the session bus whose answers wait for the test.

Usage: slow-secret-service.py CONTROL_DIR [--item ACCOUNT] [--hold METHOD ...] [--dismiss]

Every call is appended to CONTROL_DIR/calls ("Method" per line). A held method answers only
once the file CONTROL_DIR/release-METHOD exists. --item seeds one locked item whose "account"
attribute is ACCOUNT (its secret is never handed out unless asked for). --dismiss: making the
default collection ("Choose password for new keyring") or an item asks through a prompt, which
the user dismisses. CONTROL_DIR/ready appears once the name is
owned.
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
ITEM_IFACE = "org.freedesktop.Secret.Item"
PROMPT_IFACE = "org.freedesktop.Secret.Prompt"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
COLLECTION = ROOT + "/collection/login"
ITEM = COLLECTION + "/1"
PROMPT = ROOT + "/prompt/1"
SESSION = ROOT + "/session/1"

args = sys.argv[1:]
control = args.pop(0)
held = set()
seeded = None
dismiss = False
while args:
    a = args.pop(0)
    if a == "--item":
        seeded = args.pop(0)
    elif a == "--hold":
        held.add(args.pop(0))
    elif a == "--dismiss":
        dismiss = True


def record(method):
    with open(os.path.join(control, "calls"), "a") as f:
        f.write(method + "\n")


def answer(method, reply, value):
    """Replies at once, or once the test releases the method."""
    record(method)
    if method not in held:
        reply(*value)
        return
    release = os.path.join(control, "release-" + method)

    def poll():
        if not os.path.exists(release):
            return True
        reply(*value)
        return False

    GLib.timeout_add(50, poll)


class Properties(dbus.service.Object):
    props = {}

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props.get(interface, {})[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.method(PROPS_IFACE, in_signature="ssv")
    def Set(self, interface, name, value):
        pass


class Service(Properties):
    def __init__(self, bus):
        super().__init__(bus, ROOT)
        self.props = {SERVICE_IFACE: {"Collections": dbus.Array([dbus.ObjectPath(COLLECTION)], signature="o")}}

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo", async_callbacks=("reply", "error"))
    def OpenSession(self, algorithm, value, reply, error):
        if algorithm != "plain":
            record("OpenSession " + algorithm)
            error(dbus.exceptions.DBusException("only plain", name="org.freedesktop.DBus.Error.NotSupported"))
            return
        answer("OpenSession", reply, (dbus.String("", variant_level=1), dbus.ObjectPath(SESSION)))

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao", async_callbacks=("reply", "error"))
    def SearchItems(self, attributes, reply, error):
        found = [dbus.ObjectPath(ITEM)] if seeded is not None and attributes.get("account") == seeded else []
        answer("SearchItems", reply, (dbus.Array([], signature="o"), dbus.Array(found, signature="o")))

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo", async_callbacks=("reply", "error"))
    def Unlock(self, objects, reply, error):
        answer("Unlock", reply, (dbus.Array(objects, signature="o"), dbus.ObjectPath("/")))

    @dbus.service.method(SERVICE_IFACE, in_signature="aoo", out_signature="a{o(oayays)}",
                         async_callbacks=("reply", "error"))
    def GetSecrets(self, items, session, reply, error):
        secrets = {}
        for item in items:
            secrets[item] = (dbus.ObjectPath(SESSION), dbus.ByteArray(b""), dbus.ByteArray(b"held secret"),
                             "text/plain")
        answer("GetSecrets", reply, (dbus.Dictionary(secrets, signature="o(oayays)"),))

    # libsecret stores into the "default" alias path and, when nothing answers there, makes
    # the default collection: the keyring asks for the new keyring's password.
    @dbus.service.method(SERVICE_IFACE, in_signature="a{sv}s", out_signature="oo", async_callbacks=("reply", "error"))
    def CreateCollection(self, properties, alias, reply, error):
        if dismiss:
            answer("CreateCollection", reply, (dbus.ObjectPath("/"), dbus.ObjectPath(PROMPT)))
        else:
            answer("CreateCollection", reply, (dbus.ObjectPath(COLLECTION), dbus.ObjectPath("/")))

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o", async_callbacks=("reply", "error"))
    def ReadAlias(self, name, reply, error):
        answer("ReadAlias", reply, (dbus.ObjectPath(COLLECTION if name == "default" else "/"),))


class Collection(Properties):
    def __init__(self, bus):
        super().__init__(bus, COLLECTION)
        self.props = {COLLECTION_IFACE: {
            "Items": dbus.Array([dbus.ObjectPath(ITEM)] if seeded is not None else [], signature="o"),
            "Label": dbus.String("Login"), "Locked": dbus.Boolean(True),
            "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}}

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b", out_signature="oo",
                         async_callbacks=("reply", "error"))
    def CreateItem(self, properties, secret, replace, reply, error):
        if dismiss:
            answer("CreateItem", reply, (dbus.ObjectPath("/"), dbus.ObjectPath(PROMPT)))
        else:
            answer("CreateItem", reply, (dbus.ObjectPath(ITEM), dbus.ObjectPath("/")))


class Item(Properties):
    def __init__(self, bus):
        super().__init__(bus, ITEM)
        self.props = {ITEM_IFACE: {
            "Attributes": dbus.Dictionary({"service": "Halvexo", "account": seeded or ""}, signature="ss"),
            "Label": dbus.String(seeded or ""), "Locked": dbus.Boolean(True),
            "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}}


class Prompt(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PROMPT)

    @dbus.service.method(PROMPT_IFACE, in_signature="s")
    def Prompt(self, window_id):
        record("Prompt")
        # The user closes the keyring's dialog; the result has the type of the asked-for one.
        GLib.timeout_add(10, lambda: self.Completed(True, dbus.ObjectPath("/")) and False)

    @dbus.service.method(PROMPT_IFACE)
    def Dismiss(self):
        record("Dismiss")

    @dbus.service.signal(PROMPT_IFACE, signature="bv")
    def Completed(self, dismissed, result):
        pass


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
objects = [Service(bus), Collection(bus), Item(bus), Prompt(bus)]
name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
open(os.path.join(control, "ready"), "w").close()
GLib.MainLoop().run()
