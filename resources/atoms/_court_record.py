"""A case's filing record, files/<id>/court_filing.json of the batch output
folder: written by the robot (stages, preview, decisions, site actions), read
back by the dashboard as the case row's `court_filing`."""
import os

from atoms import _case as C
from atoms import _standin as S

FILE = "court_filing.json"
RUNNING = ("stage", "stage_at")


def output_of(batch):
    """The output folder of the named batch, or of the default one."""
    if batch:
        return C.batch_output(batch)
    from atoms import batch as B
    return C.batch_output(B.SAMPLE_BATCH)


def check_id(party_id):
    if party_id is None or party_id.strip() == "":
        raise S.Refusal("案件识别码不能为空")
    return S.check_name(party_id, "案件识别码")


class Record:
    def __init__(self, output, party_id):
        self.folder = C.case_folder(output, check_id(party_id))
        self.path = os.path.join(self.folder, FILE)

    def read(self):
        value = S.read_json(self.path, None)
        if isinstance(value, str) and value:
            return {"status": value}
        return value if isinstance(value, dict) else {}

    def update(self, **fields):
        """Set the fields given (None removes one) and keep the rest."""
        with S.locked(os.path.join(self.folder, ".court_filing.lock")):
            record = self.read()
            for key, value in fields.items():
                if value is None:
                    record.pop(key, None)
                else:
                    record[key] = value
            S.write_json(self.path, record)
        return record

    def stage(self, name):
        self.update(stage=name, stage_at=S.now_iso())

    def leave_stage(self):
        self.update(stage=None, stage_at=None)
