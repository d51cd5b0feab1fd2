"""The robot's account settings and its secret store.

Settings: the global defaults and one record per batch, in
.standin/court_rpa_config.json. Passwords: .standin/court_rpa_secrets.json,
owner-only (0600), the stand-in's form of the system keychain; the robot
types the password into the site's login, so it is kept recoverable there and
nowhere else.
"""

from atoms._base import case_store
from atoms._base import json_text
from atoms._base import state_files
from atoms._base import whole_files


KEYS = ("username", "user_type", "agent_type", "agent_phone", "mediation", "headless")
DEFAULTS = {
    "username": "",
    "user_type": "个人用户",
    "agent_type": "执业律师",
    "agent_phone": "",
    "mediation": "不同意",
    "headless": False,
}
GLOBAL = ""


def _config_file():
    return state_files.state_path("court_rpa_config.json")


def secrets_file():
    return state_files.state_path("court_rpa_secrets.json")


def _load(path):
    value = whole_files.read_json(path, {})
    return value if isinstance(value, dict) else {}


def _scope_key(batch):
    return "batch:" + batch if batch else "global"


def check_batch(batch):
    """A batch scope must name a stored batch."""
    if batch is None:
        return GLOBAL

    case_store.batch_record(batch)
    return batch


def payload_record(text):
    value = json_text.settings_object(text)
    return {k: value[k] for k in KEYS if k in value}


def own(batch):
    with state_files.locked():
        return dict(_load(_config_file()).get(_scope_key(batch), {}))


def effective(batch):
    """The settings a run uses: the batch's own fields over the global ones
    (an empty field falls back), over the defaults."""
    record = dict(DEFAULTS)
    for scope in (GLOBAL, batch) if batch else (GLOBAL,):
        for key, value in own(scope).items():
            if value not in ("", None):
                record[key] = value
    return record


def save(batch, record):
    with state_files.locked():
        config = _load(_config_file())
        config[_scope_key(batch)] = record
        whole_files.write_json(_config_file(), config, private=True)


def password_of(batch):
    """The password a run uses: the batch's own, else the global one."""
    with state_files.locked():
        store = _load(secrets_file())
    if batch and store.get(_scope_key(batch)):
        return store[_scope_key(batch)]
    return store.get(_scope_key(GLOBAL), "")


def has_password(batch):
    with state_files.locked():
        return bool(_load(secrets_file()).get(_scope_key(batch)))


def set_password(batch, password):
    with state_files.locked():
        store = _load(secrets_file())
        if password:
            store[_scope_key(batch)] = password
        else:
            store.pop(_scope_key(batch), None)
        whole_files.write_json(secrets_file(), store, private=True)


def copy(source, target):
    """The source batch's settings and password over the target's; True when
    a password was copied."""
    with state_files.locked():
        config = _load(_config_file())
        config[_scope_key(target)] = dict(config.get(_scope_key(source), {}))
        whole_files.write_json(_config_file(), config, private=True)
        store = _load(secrets_file())
        password = store.get(_scope_key(source), "")
        if password:
            store[_scope_key(target)] = password
        else:
            store.pop(_scope_key(target), None)
        whole_files.write_json(secrets_file(), store, private=True)
    return bool(password)
