"""The robot's side of the stand-in courts' site: JSON requests over HTTP."""
import json
import urllib.error
import urllib.parse
import urllib.request

from atoms._base.refusal import Refusal


class SiteError(Refusal):
    """The site refused a request; `status` is its HTTP status."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


class Browser:
    def __init__(self, url):
        self.url = url
        self.token = ""

    def request(self, method, path, body=None):
        data = None if method == "GET" else json.dumps(body or {}, ensure_ascii=False).encode("utf-8")
        req = urllib.request.Request(self.url + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        if self.token:
            req.add_header("Authorization", "Bearer " + self.token)
        try:
            with urllib.request.urlopen(req, timeout=30) as resp:
                return json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as err:
            try:
                reply = json.loads(err.read() or b"{}")
            except ValueError:
                reply = {}
            raise SiteError(f"法院网：{reply.get('error') or err.reason}", err.code)

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, body=None):
        return self.request("POST", path, body)

    def login(self, settings, password):
        if not settings.get("username"):
            raise Refusal("未配置法院网账号")
        if not password:
            raise Refusal("未设置法院网密码")
        reply = self.post(
            "/api/login",
            {
                "username": settings["username"],
                "password": password,
                "user_type": settings.get("user_type") or "个人用户",
            },
        )
        self.token = reply["token"]
        return reply.get("method", "")

    def cases_of(self, party_id):
        return self.get("/api/cases?party_id=" + urllib.parse.quote(party_id))["cases"]
