"""The cloud filing channel: settings, a connection test and the uploads to
the filing service, over the small HTTP protocol written down in the
stand-in's README.

    python -m atoms.filing config-get [--batch B]
    python -m atoms.filing config-save --payload JSON
    python -m atoms.filing config-save-batch --batch B --payload JSON
    python -m atoms.filing test-connection [--batch B]
    python -m atoms.filing list-pending --batch B [--party-id X]
    python -m atoms.filing upload --batch B --party-id X [--caseitem-id I]
    python -m atoms.filing upload-batch --batch B [--case-package-id P]

The settings (the token among them) live in atoms/_cloud/config.py's
owner-only store; the requests in atoms/_cloud/http.py; the uploads and
their audit log in atoms/_cloud/upload.py.
"""

from atoms._base import flags
from atoms._base import run_result
from atoms._cloud import config as filing_config
from atoms._cloud import upload as filing_upload


ACTIONS = {
    "config-get": (("batch",), ()),
    "config-save": (("payload",), ()),
    "config-save-batch": (("batch", "payload"), ()),
    "test-connection": (("batch",), ()),
    "list-pending": (("batch", "party-id"), ()),
    "upload": (("batch", "party-id", "caseitem-id"), ()),
    "upload-batch": (("batch", "case-package-id"), ()),
}


def run(argv):
    action, opts = flags.parse(argv, actions=ACTIONS)
    if action.startswith("config-"):
        return filing_config.run(action, opts)

    return filing_upload.run(action, opts)


if __name__ == "__main__":
    run_result.main(run)
