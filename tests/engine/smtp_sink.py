#!/usr/bin/python3 -W ignore
"""SMTP sink for the tests, on 127.0.0.1: three servers with AUTH PLAIN/LOGIN.

  smtp_sink.py CERT KEY
prints "READY plain=P starttls=S tls=T" once all listen, then one JSON line per mail taken:
{"port": P, "tls": bool, "user": ..., "password": ..., "from": ..., "to": [...], "data": ...}
and one line "AUTH port=P tls=bool" per login attempt (to show where credentials went).
"plain" offers no STARTTLS, "starttls" offers it, "tls" speaks TLS from the first byte.
"""
import asyncio
import json
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def main():
    cert, key = sys.argv[1], sys.argv[2]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    class Handler:
        def __init__(self, name):
            self.name = name

        async def handle_DATA(self, server, session, envelope):
            login = session.auth_data
            print(json.dumps({
                "server": self.name,
                "tls": server.transport.get_extra_info("sslcontext") is not None,
                "user": login.login.decode() if login else None,
                "password": login.password.decode() if login else None,
                "from": envelope.mail_from,
                "to": envelope.rcpt_tos,
                "data": envelope.content.decode("utf-8", "replace"),
            }), flush=True)
            return "250 OK"

    def authenticator(name):
        def check(server, session, envelope, mechanism, auth_data):
            tls = server.transport.get_extra_info("sslcontext") is not None
            print("AUTH server=%s tls=%s" % (name, tls), flush=True)
            return AuthResult(success=True, handled=False, auth_data=auth_data)
        return check

    def free_port():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    common = dict(hostname="127.0.0.1", auth_require_tls=False, auth_required=False)
    servers = {
        "plain": Controller(Handler("plain"), port=free_port(), authenticator=authenticator("plain"), **common),
        "starttls": Controller(Handler("starttls"), port=free_port(), authenticator=authenticator("starttls"),
                               tls_context=context, **common),
        "tls": Controller(Handler("tls"), port=free_port(), authenticator=authenticator("tls"),
                          ssl_context=context, **common),
    }
    for server in servers.values():
        server.start()
    ports = " ".join("%s=%d" % (name, s.port) for name, s in servers.items())
    print("READY " + ports, flush=True)
    try:
        sys.stdin.read()  # runs until the test closes the pipe or stops it
    finally:
        for server in servers.values():
            server.stop()


if __name__ == "__main__":
    main()
