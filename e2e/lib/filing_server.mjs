// A small cloud filing service on 127.0.0.1 for end-to-end tests, speaking
// the stand-in's protocol (resources/README.md, "Cloud filing channel"): it
// lists one package's case items and takes the files uploaded into them,
// and records every request with the token it carried and the number of the
// connection it came on (connections are kept open between requests).
import http from "node:http";

export const TOKEN_HEADER = "x-filing-token";

// `packages`: { [packageId]: [{ id, customer_no, contract_no, case_code }] }.
// `holdUploads()` keeps every upload waiting until the release it answers is
// called, so a test can see what the app shows while an upload runs.
export async function startFilingServer(packages) {
  const requests = [];
  const uploads = []; // { caseitem, name, bytes }
  let gate = Promise.resolve();
  const connectionOf = new WeakMap();
  let connections = 0;
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const url = new URL(req.url, "http://localhost");
      const body = Buffer.concat(chunks);
      requests.push({
        method: req.method,
        path: url.pathname,
        token: req.headers[TOKEN_HEADER] ?? null,
        connection: connectionOf.get(req.socket),
      });
      const reply = (code, value) => {
        res.writeHead(code, { "content-type": "application/json" });
        res.end(JSON.stringify(value));
      };
      const list = /^\/api\/case-packages\/([^/]+)\/caseitems$/.exec(url.pathname);
      if (req.method === "GET" && list) {
        const items = packages[decodeURIComponent(list[1])];
        return items ? reply(200, { caseitems: items }) : reply(404, { error: "no such package" });
      }
      const file = /^\/api\/caseitems\/([^/]+)\/files$/.exec(url.pathname);
      if (req.method === "POST" && file) {
        return void gate.then(() => {
          uploads.push({
            caseitem: decodeURIComponent(file[1]),
            name: url.searchParams.get("name"),
            bytes: body.length,
          });
          reply(200, { ok: true });
        });
      }
      reply(404, { error: "not found" });
    });
  });
  server.on("connection", (socket) => connectionOf.set(socket, ++connections));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    // The API address a user types: the paths live under /api.
    url: `http://127.0.0.1:${server.address().port}/api`,
    requests,
    uploads,
    holdUploads() {
      let release;
      gate = new Promise((resolve) => (release = resolve));
      return release;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
