"""The court-site filing robot, driving the stand-in courts' site.

    python -m atoms.court_rpa file --party-id X [--batch B] [--submit] [--headless|--no-headless]
    python -m atoms.court_rpa file-batch --folders-json JSON [--batch B] [--submit] [--headless|--no-headless]
    python -m atoms.court_rpa signal --name X_submit|X_stop
    python -m atoms.court_rpa view|sync-status --party-id X [--batch B]
    python -m atoms.court_rpa delete|withdraw --party-id X --yes [--batch B]
    python -m atoms.court_rpa mark-deleted --party-id X [--batch B] [--yes]
    python -m atoms.court_rpa config-get [--batch B] | config-save --payload JSON
    python -m atoms.court_rpa config-save-batch --batch B --payload JSON
    python -m atoms.court_rpa config-copy-batch --from A --to B
    python -m atoms.court_rpa set-password --password P [--batch B]
    python -m atoms.court_rpa test-login [--batch B] [--wait N]

Every child that talks to the site serves it itself (atoms/_court/site.py) on
a free port of 127.0.0.1 and ends it with itself. The robot logic is in
atoms/_court/robot.py; the settings and the secret store in
atoms/_court/config.py.
"""

from atoms._base import flags
from atoms._base import run_result
from atoms._court import robot as court_robot
from atoms._court import settings as court_settings


RUN = (("party-id", "batch"), ("submit", "headless", "no-headless"))
CASE = (("party-id", "batch"), ())
CONFIRMED = (("party-id", "batch"), ("yes",))
ACTIONS = {
    "file": RUN,
    "file-batch": (("folders-json", "batch"), ("submit", "headless", "no-headless")),
    "signal": (("name",), ()),
    "view": CASE,
    "sync-status": CASE,
    "delete": CONFIRMED,
    "withdraw": CONFIRMED,
    "mark-deleted": CONFIRMED,
    "config-get": (("batch",), ()),
    "config-save": (("payload",), ()),
    "config-save-batch": (("batch", "payload"), ()),
    "config-copy-batch": (("from", "to"), ()),
    "set-password": (("password", "batch"), ()),
    "test-login": (("batch", "wait"), ()),
}


def run(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    if action.startswith("config-") or action in ("set-password", "test-login"):
        return court_settings.run(action, opts)

    return court_robot.run(action, opts)


if __name__ == "__main__":
    run_result.main(run)
