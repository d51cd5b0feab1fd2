"""The bare counterpart of a cloud upload: the same files sent to the same
service with Python's http.client on one connection, as a plain loop.

    python3 bench/upload_loop.py BASE_URL TOKEN PACKAGE PLAN.json

PLAN.json: [[caseitem id, file path], ...] in the order the app sent them.
Reads the package's case items once, then posts every file. Prints the count
sent. Not a test; bench/case_ops.mjs runs it.
"""
import http.client
import json
import sys
import urllib.parse


def main():
    base, token, package, plan_path = sys.argv[1:5]
    url = urllib.parse.urlsplit(base)
    prefix = url.path.rstrip("/")
    with open(plan_path, encoding="utf-8") as f:
        plan = json.load(f)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=10)
    headers = {"X-Filing-Token": token, "Accept": "application/json"}
    conn.request("GET", f"{prefix}/case-packages/{urllib.parse.quote(package, safe='')}/caseitems",
                 headers=headers)
    items = json.loads(conn.getresponse().read())["caseitems"]
    assert items
    sent = 0
    for item, path in plan:
        with open(path, "rb") as f:
            data = f.read()
        query = urllib.parse.urlencode({"name": path.rsplit("/", 1)[-1]})
        conn.request("POST", f"{prefix}/caseitems/{urllib.parse.quote(item, safe='')}/files?{query}", body=data,
                     headers={**headers, "Content-Type": "application/octet-stream"})
        answer = conn.getresponse()
        answer.read()
        if answer.status != 200:
            raise SystemExit(f"HTTP {answer.status}")
        sent += 1
    conn.close()
    print(sent)


if __name__ == "__main__":
    main()
