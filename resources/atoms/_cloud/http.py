"""Requests to the filing service: standard library only, the token in a
header, a short time-out so that a silent service fails instead of hanging.

One connection serves every request of a run while the service keeps it
open (HTTP/1.1 keep-alive): a batch of uploads costs one connection, not one
per file. A connection the service has closed in between is opened again.
Proxies are taken from the environment as urllib takes them.

Error texts name the address and the cause, never the token.
"""
import base64
import http.client
import json
import os
import select
import socket
import urllib.parse
import urllib.request

from atoms._base import causes
from atoms._base.refusal import Refusal
from atoms._cloud import config as filing_config


TOKEN_HEADER = "X-Filing-Token"


def timeout_seconds():
    try:
        ms = int(os.environ.get("STANDIN_FILING_TIMEOUT_MS", ""))
    except ValueError:
        ms = 10000
    return max(ms, 1) / 1000


class _Closed(Exception):
    """The service closed a kept connection before it answered."""


class _OneWrite:
    """A request whose body is bytes leaves in one write, headers and body
    together: http.client's request() ends in _send_output, which writes the
    headers and then the body, two system calls and two segments a file.
    The bytes sent are the same; any other body is left to http.client."""

    def _send_output(self, message_body=None, encode_chunked=False):
        if encode_chunked or not isinstance(message_body, (bytes, bytearray)):
            return super()._send_output(message_body, encode_chunked)
        self._buffer.extend((b"", b""))
        msg = b"\r\n".join(self._buffer) + message_body
        del self._buffer[:]
        self.send(msg)


class _HTTP(_OneWrite, http.client.HTTPConnection):
    pass


class _HTTPS(_OneWrite, http.client.HTTPSConnection):
    pass


class Service:
    def __init__(self, settings):
        base = settings["base_url"]
        if not base:
            raise Refusal("未设置云服务地址（base_url）")
        self.base = filing_config.check_url(base).rstrip("/")
        self.token = settings["token"]
        if not self.token:
            raise Refusal("未设置云服务凭证（token）")
        parts = urllib.parse.urlsplit(self.base)
        try:
            self._port = parts.port
        except ValueError:
            raise Refusal(f"云服务地址无效：{self.base}") from None
        self._scheme, self._host, self._path = parts.scheme, parts.hostname or "", parts.path
        self._conn = None
        self._proxy = _proxy_for(self._scheme, self._host)
        self._seconds = timeout_seconds()

    def close(self):
        if self._conn is not None:
            self._conn.close()
            self._conn = None

    def _connection(self):
        """(the kept connection or a new one, whether it is a kept one)."""
        if self._conn is not None and _dropped(self._conn):
            self.close()
        if self._conn is not None:
            return self._conn, True
        seconds = self._seconds
        https = self._scheme == "https"
        kind = _HTTPS if https else _HTTP
        if self._proxy:
            host, port, auth = self._proxy
            conn = kind(host, port, timeout=seconds)
            if https:
                conn.set_tunnel(self._host, self._port, headers=auth)
        else:
            conn = kind(self._host, self._port, timeout=seconds)
        conn.connect()
        # A request larger than one segment ends in a short one, which Nagle's
        # rule would hold until the service acknowledged the one before.
        conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._conn = conn
        return conn, False

    def _target(self, path):
        """The request target: the path, or the whole address through a plain proxy."""
        if self._proxy and self._scheme == "http":
            return self.base + path
        return self._path + path

    def _request(self, method, path, body=None, content_type=None):
        shown = (self.base + path).split("?", 1)[0]
        headers = {TOKEN_HEADER: self.token, "Accept": "application/json"}
        if content_type:
            headers["Content-Type"] = content_type
        if self._proxy and self._scheme == "http":
            headers.update(self._proxy[2])
        try:
            try:
                status, data = self._exchange(method, path, body, headers)
            except _Closed:
                # Closed between two requests, before this one was answered: once more on a new one.
                status, data = self._exchange(method, path, body, headers)
        except (_Closed, http.client.RemoteDisconnected):
            self.close()
            raise Refusal(f"无法连接云服务 {self.base}：服务器关闭了连接")
        except TimeoutError:
            self.close()
            raise Refusal(f"云服务 {self._seconds:g} 秒内无响应：{method} {shown}")
        except http.client.HTTPException:
            self.close()
            raise Refusal(f"云服务的应答无法读取：{method} {shown}")
        except OSError as exc:
            self.close()
            raise Refusal(f"无法连接云服务 {self.base}：{causes.cause_of(exc)}")
        if not 200 <= status < 300:
            raise Refusal(f"云服务返回 HTTP {status}：{method} {shown}")
        return data

    def _exchange(self, method, path, body, headers):
        conn, kept = self._connection()
        try:
            conn.request(method, self._target(path), body=body, headers=headers)
            answer = conn.getresponse()
            data = answer.read()
        except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
            self.close()
            if kept:
                raise _Closed() from None
            raise
        if answer.will_close:
            self.close()
        return answer.status, data

    def caseitems(self, package):
        if not package:
            raise Refusal("未设置资产包 ID（case_package_id）")
        quoted = urllib.parse.quote(package, safe="")
        raw = self._request("GET", f"/case-packages/{quoted}/caseitems")
        try:
            items = json.loads(raw.decode("utf-8")).get("caseitems")
        except (ValueError, AttributeError, UnicodeDecodeError):
            items = None
        if not isinstance(items, list):
            raise Refusal("云服务的应答不是 caseitem 列表")
        return [i for i in items if isinstance(i, dict)]

    def upload(self, caseitem_id, name, data):
        quoted = urllib.parse.quote(str(caseitem_id), safe="")
        query = urllib.parse.urlencode({"name": name})
        self._request("POST", f"/caseitems/{quoted}/files?{query}", data, "application/octet-stream")


def _dropped(conn):
    """True when the service has closed (or written to) an idle kept
    connection: it cannot carry the next request."""
    sock = conn.sock
    if sock is None:
        return True
    try:
        readable, _, _ = select.select([sock], [], [], 0)
    except (OSError, ValueError):
        return True
    return bool(readable)


def _proxy_for(scheme, host):
    """(host, port, headers) of the proxy the environment names for
    `scheme`, unless `host` bypasses it; None without one."""
    proxy = urllib.request.getproxies().get(scheme)
    if not proxy or urllib.request.proxy_bypass(host):
        return None
    parts = urllib.parse.urlsplit(proxy if "://" in proxy else "http://" + proxy)
    headers = {}
    if parts.username is not None:
        user = urllib.parse.unquote(parts.username)
        password = urllib.parse.unquote(parts.password or "")
        token = base64.b64encode(f"{user}:{password}".encode()).decode("ascii")
        headers["Proxy-Authorization"] = "Basic " + token
    try:
        port = parts.port
    except ValueError:
        port = None
    return parts.hostname, port or 80, headers
