import { answerKey, failureText, ModalFrame, useKeyedLoad } from "../app";
import { accountFetchPolicies } from "../app/api";
import { policiesOf } from "./answers";
import { policyTitle, renderPolicyText } from "./policyText";
import { text, type PolicyDoc } from "./types";

interface Props {
  visible: boolean;
  docType: string;
  onClose: () => void;
}

/** Shows one policy of the service in full, fetched afresh at every showing. */
export function PolicyDialog({ visible, docType, onClose }: Props) {
  if (!visible) return null;
  // Mounted anew for every showing (and every document), so each starts loading.
  return <PolicyCard key={docType} docType={docType} onClose={onClose} />;
}

interface Loaded {
  policies: PolicyDoc[];
  error: string;
}

/** The policies as the service answered, or why not. */
async function fetchPolicies(): Promise<Loaded> {
  try {
    const r = policiesOf(await accountFetchPolicies());
    if (r.ok === true && r.policies) return { policies: r.policies, error: "" };
    return { policies: [], error: text(r.error) || "协议加载失败，请稍后重试" };
  } catch (e) {
    return { policies: [], error: failureText(e) };
  }
}

function PolicyCard({ docType, onClose }: Omit<Props, "visible">) {
  const asked = useKeyedLoad(answerKey("policies"), fetchPolicies);
  const loaded = asked.loading ? null : (asked.value ?? null);

  const loading = loaded === null;
  const error = loaded?.error ?? "";
  const doc = loaded?.policies.find((p) => p && p.doc_type === docType);
  const version = doc ? text(doc.version) : "";

  return (
    <ModalFrame
      title={
        <>
          {policyTitle(docType)}
          {version && <span className="login-policy-version">{version}</span>}
        </>
      }
      label={policyTitle(docType)}
      onClose={onClose}
      className="login-policy"
      testId="policy-dialog"
    >
      {loading && <div className="login-policy-hint">加载中…</div>}
      {error && <div className="onboard-err">{error}</div>}
      {!loading && !error && !doc && <div className="login-policy-hint">暂未获取到协议正文，请检查网络后重试</div>}
      {doc && renderPolicyText(text(doc.content))}
    </ModalFrame>
  );
}
