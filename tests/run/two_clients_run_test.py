#!/usr/bin/python3
"""The two clients of two_clients_run_test.sh, driven as scripts/run-demo drives them, with what
each step must show checked on the way; then alice's draft across a restart of her client.

  two_clients_run_test.py SOURCE_DIR PROFILE RESTART_SCRIPT
"""
import importlib.machinery
import os
import subprocess
import sys

source_dir, profile, restart = sys.argv[1:4]
demo = importlib.machinery.SourceFileLoader("demo", os.path.join(source_dir, "scripts", "run-demo")).load_module()

ALICE, BOB, CAROL = 101, 102, 103
READ = 1  # the rows' delivery state: 1 read, 3 delivered, 4 sent
DRAFT = "not sent yet: see you at ten"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)
    return condition


def newest_row(client):
    rows = demo.messages(client)
    return rows[-1] if rows else {}


alice = demo.Client(profile, "alice")
bob = demo.Client(profile, "bob")

# A line that does not read is answered with an error and changes nothing.
for line in ("bogus", "click", "type", "wait mainStackLayout currentIndex 3 soon", "screenshot ../x"):
    check(alice.raw(line).startswith("error "), f"the malformed line {line!r} was not answered with an error")

# Both sign in by typing on the sign-in screen, filled with the user and the server.
for client in (alice, bob):
    client.until("on the sign-in screen", lambda c=client: c("get mainStackLayout currentIndex") == 2, 90)
    check(client("get loginScreen/usernameField text") == client.user, f"{client.user}'s user is not filled in")
    check(client("get loginScreen/serverField text") == "127.0.0.1", f"{client.user}'s server is not filled in")
    check(demo.sign_in(client), f"{client.user} did not sign in by typing")
    client.until("synchronised", lambda c=client: demo.ready_line(c), 90)
check("(with the password)" in demo.ready_line(alice), "alice's sign-in line does not say the password")

# alice opens bob's chat (his waiting messages) and writes; bob's chats list shows it first,
# unread, and his open conversation at the bottom.
demo.open_chat(alice, BOB)
check([m["msg"] for m in demo.messages(alice)][:2] ==
      ["Hi Alice, are we still on for the review tomorrow?", "I put the notes in the shared folder."],
      "alice's conversation does not show bob's waiting messages")
demo.send(alice, demo.HELLO)
bob.until("showing alice's text", lambda: (demo.chat_row(bob, ALICE) or {}).get("lastMessage") == demo.HELLO)
rows = demo.chats(bob)
check(rows[0]["DBID"] == ALICE and rows[0]["unread"] == 1,
      f"bob's chats list does not show alice's chat first with one unread: {rows}")
check(bob("get chatsList/@0/preview text") == demo.HELLO, "bob's row does not preview alice's text")
demo.open_chat(bob, ALICE)
check(newest_row(bob).get("msg") == demo.HELLO, "alice's text is not at the bottom of bob's conversation")

# bob's reading marks it read after the delay: in alice's row and message (the server's notice
# is checked by the shell).
alice.until("showing bob's reading", lambda: (demo.chat_row(alice, BOB) or {}).get("flag") == READ, 30)
check(newest_row(alice).get("flag") == READ, "alice's message is not marked read")
bob.until("counting nothing unread", lambda: (demo.chat_row(bob, ALICE) or {}).get("unread") == 0, 30)

# bob answers right to left: aligned to its side in alice's preview and conversation.
demo.send(bob, demo.RTL_LINE)
alice.until("showing bob's answer", lambda: newest_row(alice).get("msg") == demo.RTL_LINE)
check(demo.chats(alice)[0]["DBID"] == BOB, "bob's chat is not first in alice's chats list")
check(alice("get chatsList/@0/preview text") == demo.RTL_LINE, "alice's row does not preview bob's answer")
check(alice("get chatsList/@0/preview effectiveHorizontalAlignment") == "AlignRight",
      "bob's right-to-left preview is not aligned to the right")
check(alice("get chatList/list/@0/body effectiveHorizontalAlignment") == "AlignRight",
      "bob's right-to-left message is not aligned to the right")
check(alice("get chatList/list/@1/body effectiveHorizontalAlignment") == "AlignLeft",
      "alice's own left-to-right message is not aligned to the left")

# alice answers it as a reply from its menu: shown with its quotation on both sides.
demo.reply_to_last(alice, demo.REPLY)
bob.until("showing alice's reply", lambda: newest_row(bob).get("msg") == demo.REPLY)
for client in (alice, bob):
    row = next(m for m in demo.messages(client) if m["msg"] == demo.REPLY)
    check(row["parent_msg"] == demo.RTL_LINE, f"{client.user}'s reply does not quote bob's answer: {row}")
    check(client("get chatList/list/@0/quoted visible") is True, f"{client.user}'s reply shows no quotation")

# carol's waiting markup is shown as typed.
check((demo.chat_row(alice, CAROL) or {}).get("lastMessage", "").startswith("<img src="),
      "carol's waiting markup is not previewed as typed")

# A draft: alice types without sending and quits; the next start resumes with the stored token
# and shows the draft in the composer and the chats list.
alice("type msgTextArea " + DRAFT)
alice.until("keeping the draft", lambda: (demo.chat_row(alice, BOB) or {}).get("draft") == DRAFT, 30)
alice("quit")
alice.close()
bob("quit")
bob.close()
# Its socket goes with it; the second start makes it anew.
demo_socket = os.path.join(profile, "alice", "runtime", "automation.sock")
subprocess.run(["bash", restart], check=True)
again = None
for _ in range(600):
    try:
        again = demo.Client(profile, "alice")
        break
    except OSError:
        import time
        time.sleep(0.1)
check(again is not None, "alice's second client took no commands")
if again:
    again.until("signed in again", lambda: again("get mainStackLayout currentIndex") == 3, 90)
    again.until("synchronised", lambda: "(stored sign-in)" in demo.ready_line(again), 90)
    check((demo.chat_row(again, BOB) or {}).get("draft") == DRAFT, f"the chats list does not show the draft: {demo.chats(again)}")
    demo.open_chat(again, BOB)
    again.until("showing the draft", lambda: again("get msgTextArea text") == DRAFT, 30)
    again("quit")
    again.close()

sys.exit(1 if failures else 0)
