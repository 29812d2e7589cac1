#!/usr/bin/python3
"""A keyring prompter for tests: gcr's mock prompter on the session bus, answered by the test.

gnome-keyring asks its password prompts through a system prompter; started with
GNOME_KEYRING_TEST_PROMPTER set to the bus name this prints as its first line, it asks this one.
Commands on standard input, one a line, each acknowledged with a line:
  ok PASSWORD   the next prompt is answered with PASSWORD          -> "queued"
  cancel        the next prompt is dismissed                       -> "queued"
  expecting     whether a queued answer is still unused            -> "yes" / "no"
  delay MS      prompts shown from now on answer after MS ms       -> "queued"
  prompting     whether a prompt is shown now                      -> "yes" / "no"
A prompt with no answer queued is dismissed, and gcr says so on standard error.
"""
import ctypes
import sys

gcr = ctypes.CDLL("libgcr-base-3.so.1")
gcr.gcr_mock_prompter_start.restype = ctypes.c_char_p
gcr.gcr_mock_prompter_is_expecting.restype = ctypes.c_int
gcr.gcr_mock_prompter_is_prompting.restype = ctypes.c_int

print(gcr.gcr_mock_prompter_start().decode(), flush=True)
for line in sys.stdin:
    words = line.split(maxsplit=1)
    if not words:
        continue
    if words[0] == "ok":
        gcr.gcr_mock_prompter_expect_password_ok(words[1].rstrip("\n").encode(), None)
        print("queued", flush=True)
    elif words[0] == "cancel":
        gcr.gcr_mock_prompter_expect_password_cancel()
        print("queued", flush=True)
    elif words[0] == "expecting":
        print("yes" if gcr.gcr_mock_prompter_is_expecting() else "no", flush=True)
    elif words[0] == "delay":
        gcr.gcr_mock_prompter_set_delay_msec(int(words[1]))
        print("queued", flush=True)
    elif words[0] == "prompting":
        print("yes" if gcr.gcr_mock_prompter_is_prompting() else "no", flush=True)
gcr.gcr_mock_prompter_stop()
