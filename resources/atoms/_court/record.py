"""A case's filing record, files/<id>/court_filing.json of the batch output
folder: written by the robot (stages, preview, decisions, site actions), read
back by the dashboard as the case row's `court_filing`.

While a robot works on a case it holds the case's running lock (shared, so
two robots never wait for each other); a stage whose robot holds it no more
was left by a robot that was killed or crashed, and the dashboard drops it.
"""
import contextlib
import fcntl
import os

from atoms._base import batch_store
from atoms._base import case_store
from atoms._base import name_checks
from atoms._base import state_files
from atoms._base import whole_files
from atoms._base.refusal import Refusal


FILE = "court_filing.json"
RUNNING = ("stage", "stage_at")
RUNNING_LOCK = ".court_filing.running"


def output_of(batch):
    """The output folder of the named batch, or of the default one."""
    if batch:
        return case_store.batch_output(batch)

    return case_store.batch_output(batch_store.SAMPLE_BATCH)


def check_id(party_id):
    if party_id is None or party_id.strip() == "":
        raise Refusal("案件识别码不能为空")
    return name_checks.check_name(party_id, "案件识别码")


class Record:
    def __init__(self, output, party_id):
        self.folder = case_store.case_folder(output, check_id(party_id))
        self.path = os.path.join(self.folder, FILE)

    def read(self):
        value = whole_files.read_json(self.path, None)
        if isinstance(value, str) and value:
            return {"status": value}
        return value if isinstance(value, dict) else {}

    def update(self, **fields):
        """Set the fields given (None removes one) and keep the rest."""
        with state_files.locked(os.path.join(self.folder, ".court_filing.lock")):
            record = self.read()
            for key, value in fields.items():
                if value is None:
                    record.pop(key, None)
                else:
                    record[key] = value
            whole_files.write_json(self.path, record)
        return record

    def stage(self, name):
        self.update(stage=name, stage_at=state_files.now_iso())

    def leave_stage(self):
        self.update(stage=None, stage_at=None)

    @contextlib.contextmanager
    def working(self):
        """The robot's hold on the case for as long as it works on it; the
        kernel lets go of it however the robot ends."""
        fd = os.open(
            os.path.join(self.folder, RUNNING_LOCK),
            os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC,
            0o644,
        )
        try:
            fcntl.flock(fd, fcntl.LOCK_SH)
            yield
        finally:
            os.close(fd)


def running(record):
    """The record names a stage a robot may be working on now."""
    return isinstance(record, dict) and any(key in record for key in RUNNING)


def live(output, party_id, record):
    """`record` as the dashboard shows it: a stage that no robot holds any
    more is gone, from the row and from the file."""
    if not running(record):
        return record
    try:
        folder = case_store.case_folder(output, party_id)
        fd = os.open(
            os.path.join(folder, RUNNING_LOCK), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
        )
    except FileNotFoundError:
        fd = None  # no robot has ever held this case
    except (OSError, Refusal):
        return record
    try:
        if fd is not None:
            try:
                # Held while the stage goes, so a robot that starts meanwhile
                # waits and writes its own stage afterwards.
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                return record  # a robot works on the case now
        try:
            Record(output, party_id).update(stage=None, stage_at=None)
        except (OSError, Refusal):
            pass  # the row is right all the same
        return {key: value for key, value in record.items() if key not in RUNNING}
    finally:
        if fd is not None:
            os.close(fd)
