#!/usr/bin/python3
"""The two clients of two_clients_run_test.sh, driven as scripts/run-demo drives them, with what
each step must show checked on the way; then alice's draft across a restart of her client.

  two_clients_run_test.py SOURCE_DIR PROFILE RESTART_SCRIPT
"""
import importlib.machinery
import os
import subprocess
import sys
import time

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


def eventually(client, what, condition, seconds=15):
    """Checks a condition the clients reach on their own time (models fill from the database
    thread's answers): asked again until it holds, a failure after seconds."""
    try:
        client.until(what, condition, seconds)
        return True
    except demo.AutomationError as error:
        return check(False, f"{what}: {error}")


def badge_matches_rows(client):
    """The chats tab's badge counts what the chats list counts unread."""
    total = sum(row["unread"] for row in demo.chats(client))
    return client("get chatsTabButton mCounterValue") == total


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
eventually(alice, "bob's chat counting nothing unread once open",
           lambda: (demo.chat_row(alice, BOB) or {}).get("unread") == 0)
eventually(alice, "alice's badge following her rows once bob's chat is read", lambda: badge_matches_rows(alice))
demo.send(alice, demo.HELLO)
bob.until("showing alice's text", lambda: (demo.chat_row(bob, ALICE) or {}).get("lastMessage") == demo.HELLO)
eventually(bob, "alice's chat first in bob's chats list with one unread",
           lambda: demo.chats(bob)[0]["DBID"] == ALICE and demo.chats(bob)[0]["unread"] == 1)
eventually(bob, "bob's row previewing alice's text", lambda: bob("get chatsList/@0/preview text") == demo.HELLO)
demo.open_chat(bob, ALICE)
eventually(bob, "alice's text at the bottom of bob's conversation", lambda: newest_row(bob).get("msg") == demo.HELLO)

# bob's reading marks it read after the delay: in alice's row and message (the server's notice
# is checked by the shell).
alice.until("showing bob's reading", lambda: (demo.chat_row(alice, BOB) or {}).get("flag") == READ, 30)
eventually(alice, "alice's message marked read", lambda: newest_row(alice).get("flag") == READ)
bob.until("counting nothing unread", lambda: (demo.chat_row(bob, ALICE) or {}).get("unread") == 0, 30)

# bob answers right to left: aligned to its side in alice's preview and conversation.
demo.send(bob, demo.RTL_LINE)
alice.until("showing bob's answer", lambda: newest_row(alice).get("msg") == demo.RTL_LINE)
eventually(alice, "bob's chat first in alice's chats list", lambda: demo.chats(alice)[0]["DBID"] == BOB)
eventually(alice, "alice's row previewing bob's answer", lambda: alice("get chatsList/@0/preview text") == demo.RTL_LINE)
eventually(alice, "bob's right-to-left preview aligned to the right",
           lambda: alice("get chatsList/@0/preview effectiveHorizontalAlignment") == "AlignRight")
eventually(alice, "bob's right-to-left message aligned to the right",
           lambda: alice("get chatList/list/@0/body effectiveHorizontalAlignment") == "AlignRight")
eventually(alice, "alice's own left-to-right message aligned to the left",
           lambda: alice("get chatList/list/@1/body effectiveHorizontalAlignment") == "AlignLeft")

# alice answers it as a reply from its menu: shown with its quotation on both sides.
demo.reply_to_last(alice, demo.REPLY)
bob.until("showing alice's reply", lambda: newest_row(bob).get("msg") == demo.REPLY)
for client in (alice, bob):
    eventually(client, f"{client.user}'s reply quoting bob's answer",
               lambda c=client: newest_row(c).get("msg") == demo.REPLY and
               newest_row(c).get("parent_msg") == demo.RTL_LINE)
    # The quotation shows once the row's delegate has found the quoted message.
    eventually(client, f"{client.user}'s reply showing its quotation",
               lambda c=client: c("get chatList/list/@0/quoted visible") is True)

# The chats tab's badge counts what the rows count: carol's waiting messages alone.
eventually(alice, "alice's badge following her rows", lambda: badge_matches_rows(alice))
check(alice("get chatsTabButton mCounterValue") == (demo.chat_row(alice, CAROL) or {}).get("unread"),
      "alice's badge does not count carol's waiting messages alone: "
      f"{[(row['DBID'], row['unread']) for row in demo.chats(alice)]}")
eventually(bob, "bob's badge following his rows", lambda: badge_matches_rows(bob))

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
subprocess.run(["bash", restart], check=True)
again = None
for _ in range(600):
    try:
        again = demo.Client(profile, "alice")
        break
    except OSError:
        time.sleep(0.1)
check(again is not None, "alice's second client took no commands")
if again:
    again.until("signed in again", lambda: again("get mainStackLayout currentIndex") == 3, 90)
    again.until("synchronised", lambda: "(stored sign-in)" in demo.ready_line(again), 90)
    eventually(again, "the chats list showing the draft", lambda: (demo.chat_row(again, BOB) or {}).get("draft") == DRAFT)
    demo.open_chat(again, BOB)
    again.until("showing the draft", lambda: again("get msgTextArea text") == DRAFT, 30)
    again("quit")
    again.close()

sys.exit(1 if failures else 0)
