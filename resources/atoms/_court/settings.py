"""The robot's settings actions: read and store the account settings of a
scope, its password, copy a batch's settings, and a real login test against
the stand-in site."""
import re

from atoms._base import flags
from atoms._base import name_checks
from atoms._base.refusal import Refusal
from atoms._court import client as court_client
from atoms._court import config as court_config
from atoms._court import site as court_site


def run(action, opts):
    return ACTIONS[action](opts)


def _scope(opts):
    batch = opts.get("batch") or None
    return court_config.check_batch(batch) if batch else court_config.GLOBAL


def config_get(opts):
    batch = _scope(opts)
    record = dict(court_config.DEFAULTS)
    record.update(court_config.own(batch))
    return {
        "ok": True,
        **record,
        "headless": record.get("headless") is True,
        "has_password": court_config.has_password(batch),
    }


def config_save(opts):
    flags.require(opts, ("payload",))
    court_config.save(court_config.GLOBAL, court_config.payload_record(opts["payload"]))
    return {"ok": True}


def config_save_batch(opts):
    flags.require(opts, ("batch", "payload"))
    batch = court_config.check_batch(name_checks.check_name(opts["batch"], "批次名"))
    court_config.save(batch, court_config.payload_record(opts["payload"]))
    return {"ok": True}


def config_copy_batch(opts):
    flags.require(opts, ("from", "to"))
    source = court_config.check_batch(name_checks.check_name(opts["from"], "源批次名"))
    target = court_config.check_batch(name_checks.check_name(opts["to"], "目标批次名"))
    return {"ok": True, "password_copied": court_config.copy(source, target)}


def set_password(opts):
    flags.require(opts, ("password",))
    court_config.set_password(_scope(opts), opts["password"])
    return {"ok": True}


def test_login(opts):
    if "wait" in opts and not re.fullmatch(r"-?\d+", opts["wait"]):
        raise Refusal("--wait 须为整数")
    batch = _scope(opts)

    settings = court_config.effective(batch)
    with court_site.Site() as served:
        method = court_client.Browser(served.url).login(settings, court_config.password_of(batch))
    return {"ok": True, "method": method, "username": settings["username"]}


ACTIONS = {
    "config-get": config_get,
    "config-save": config_save,
    "config-save-batch": config_save_batch,
    "config-copy-batch": config_copy_batch,
    "set-password": set_password,
    "test-login": test_login,
}
