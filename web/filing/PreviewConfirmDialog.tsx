import { ModalFrame } from "../app";
import type { PreviewConfirmation } from "./usePreviewConfirmation";

/** The site's preview screenshot of a case whose robot waits, with the two
 *  decisions. It has no close mark: only a decision, or the run's end, ends it. */
export function PreviewConfirmDialog({ preview }: { preview: PreviewConfirmation }) {
  const { confirmation, image, deciding, decide } = preview;
  if (!confirmation) return null;
  const title = "立案预览确认 · " + confirmation.partyId;
  return (
    <ModalFrame
      className="rpa-preview-modal"
      testId="rpa-preview-dialog"
      label={title}
      title={
        <>
          {title} <span className="pipeline-meta rpa-preview-court">{confirmation.court}</span>
        </>
      }
    >
      <div className="rpa-preview-body">
        {image ? (
          <img className="rpa-preview-shot" src={image} alt="法院网立案预览截图" data-testid="rpa-preview-shot" />
        ) : (
          <div className="empty">预览截图加载中…（也可直接在打开的浏览器中核对）</div>
        )}
        <div className="pipeline-meta rpa-preview-note">
          请核对法院网预览页的当事人/材料/法院。确认无误后由 RPA 点击提交；放弃则不提交（站点保留待提交草稿，可续跑）。
        </div>
      </div>
      <div className="onboard-foot rpa-preview-foot">
        <button
          type="button"
          className="btn"
          data-testid="rpa-preview-stop"
          disabled={deciding}
          onClick={() => void decide("stop")}
        >
          放弃（不提交）
        </button>
        <button
          type="button"
          className="btn btn-primary"
          data-testid="rpa-preview-submit"
          disabled={deciding}
          onClick={() => void decide("submit")}
        >
          {deciding ? "处理中…" : "确认提交"}
        </button>
      </div>
    </ModalFrame>
  );
}
