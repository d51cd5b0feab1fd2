import { Fragment, type ReactNode } from "react";

export const policyTitles: Record<string, string> = {
  user_agreement: "用户协议",
  privacy_policy: "隐私政策",
};

export function policyTitle(docType: string): string {
  return policyTitles[docType] ?? docType;
}

const BOLD = /\*\*(.+?)\*\*/g;

/** Plain text with each shortest "**…**" stretch in bold. */
function inline(line: string): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  for (const m of line.matchAll(BOLD)) {
    const at = m.index ?? 0;
    if (at > last) out.push(line.slice(last, at));
    out.push(<strong key={at}>{m[1]}</strong>);
    last = at + m[0].length;
  }
  if (last < line.length) out.push(line.slice(last));
  return out;
}

/** The service's policy texts carry a small markup of their own: headings,
 *  rules and bold. Everything else is shown as the text it is. */
export function renderPolicyText(source: string): ReactNode {
  const blocks = source.split(/\r?\n/).map((line, i) => {
    if (line.startsWith("## "))
      return (
        <h4 key={i} className="login-policy-h2">
          {inline(line.slice(3))}
        </h4>
      );
    if (line.startsWith("# "))
      return (
        <h3 key={i} className="login-policy-h1">
          {inline(line.slice(2))}
        </h3>
      );
    if (line.trim() === "---") return <hr key={i} className="login-policy-rule" />;
    if (line.trim() === "") return null;
    return (
      <p key={i} className="login-policy-p">
        {inline(line)}
      </p>
    );
  });
  return <Fragment>{blocks}</Fragment>;
}
