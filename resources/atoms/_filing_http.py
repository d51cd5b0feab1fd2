"""Requests to the filing service: standard library only, the token in a
header, a short time-out so that a silent service fails instead of hanging.

Error texts name the address and the cause, never the token.
"""
import json
import os
import socket
import urllib.error
import urllib.parse
import urllib.request

from atoms import _filing_config as K
from atoms import _standin as S

TOKEN_HEADER = "X-Filing-Token"


def timeout_seconds():
    try:
        ms = int(os.environ.get("STANDIN_FILING_TIMEOUT_MS", ""))
    except ValueError:
        ms = 10000
    return max(ms, 1) / 1000


class Service:
    def __init__(self, settings):
        base = settings["base_url"]
        if not base:
            raise S.Refusal("未设置云服务地址（base_url）")
        self.base = K.check_url(base).rstrip("/")
        self.token = settings["token"]
        if not self.token:
            raise S.Refusal("未设置云服务凭证（token）")

    def _request(self, method, path, body=None, content_type=None):
        url = self.base + path
        shown = url.split("?", 1)[0]
        request = urllib.request.Request(url, data=body, method=method)
        request.add_header(TOKEN_HEADER, self.token)
        request.add_header("Accept", "application/json")
        if content_type:
            request.add_header("Content-Type", content_type)
        seconds = timeout_seconds()
        try:
            with urllib.request.urlopen(request, timeout=seconds) as answer:
                return answer.read()
        except urllib.error.HTTPError as exc:
            raise S.Refusal(f"云服务返回 HTTP {exc.code}：{method} {shown}")
        except (socket.timeout, TimeoutError):
            raise S.Refusal(f"云服务 {seconds:g} 秒内无响应：{method} {shown}")
        except urllib.error.URLError as exc:
            if isinstance(exc.reason, (socket.timeout, TimeoutError)):
                raise S.Refusal(f"云服务 {seconds:g} 秒内无响应：{method} {shown}")
            raise S.Refusal(f"无法连接云服务 {self.base}：{exc.reason}")
        except OSError as exc:
            raise S.Refusal(f"无法连接云服务 {self.base}：{exc}")

    def caseitems(self, package):
        if not package:
            raise S.Refusal("未设置资产包 ID（case_package_id）")
        quoted = urllib.parse.quote(package, safe="")
        raw = self._request("GET", f"/case-packages/{quoted}/caseitems")
        try:
            items = json.loads(raw.decode("utf-8")).get("caseitems")
        except (ValueError, AttributeError, UnicodeDecodeError):
            items = None
        if not isinstance(items, list):
            raise S.Refusal("云服务的应答不是 caseitem 列表")
        return [i for i in items if isinstance(i, dict)]

    def upload(self, caseitem_id, name, data):
        quoted = urllib.parse.quote(str(caseitem_id), safe="")
        query = urllib.parse.urlencode({"name": name})
        self._request("POST", f"/caseitems/{quoted}/files?{query}", data, "application/octet-stream")
