"""The robot's settings actions: read and store the account settings of a
scope, its password, copy a batch's settings, and a real login test against
the stand-in site."""
import re

from atoms import _court_config as K
from atoms import _standin as S


def run(action, opts):
    return ACTIONS[action](opts)


def _scope(opts):
    batch = opts.get("batch") or None
    return K.check_batch(batch) if batch else K.GLOBAL


def config_get(opts):
    batch = _scope(opts)
    record = dict(K.DEFAULTS)
    record.update(K.own(batch))
    return {
        "ok": True,
        **record,
        "headless": record.get("headless") is True,
        "has_password": K.has_password(batch),
    }


def config_save(opts):
    S.require(opts, ("payload",))
    K.save(K.GLOBAL, K.payload_record(opts["payload"]))
    return {"ok": True}


def config_save_batch(opts):
    S.require(opts, ("batch", "payload"))
    batch = K.check_batch(S.check_name(opts["batch"], "批次名"))
    K.save(batch, K.payload_record(opts["payload"]))
    return {"ok": True}


def config_copy_batch(opts):
    S.require(opts, ("from", "to"))
    source = K.check_batch(S.check_name(opts["from"], "源批次名"))
    target = K.check_batch(S.check_name(opts["to"], "目标批次名"))
    return {"ok": True, "password_copied": K.copy(source, target)}


def set_password(opts):
    S.require(opts, ("password",))
    K.set_password(_scope(opts), opts["password"])
    return {"ok": True}


def test_login(opts):
    if "wait" in opts and not re.fullmatch(r"-?\d+", opts["wait"]):
        raise S.Refusal("--wait 须为整数")
    batch = _scope(opts)
    from atoms import _court_client as W
    from atoms import _court_site as site

    settings = K.effective(batch)
    with site.Site() as served:
        method = W.Browser(served.url).login(settings, K.password_of(batch))
    return {"ok": True, "method": method, "username": settings["username"]}


ACTIONS = {
    "config-get": config_get,
    "config-save": config_save,
    "config-save-batch": config_save_batch,
    "config-copy-batch": config_copy_batch,
    "set-password": set_password,
    "test-login": test_login,
}
