import { text, type Announcement } from "./types";

interface Props {
  announcement: Announcement;
  onDismiss: () => void;
}

export function AnnouncementBanner({ announcement, onDismiss }: Props) {
  const warn = announcement.kind === "warn";
  const content = text(announcement.content);
  const title = text(announcement.title);
  return (
    <div className={`announcement-banner ${warn ? "warn" : "info"}`} role="status" data-testid="announcement-banner">
      <span className="announcement-banner-icon" aria-hidden="true">
        {warn ? "⚠" : "📣"}
      </span>
      <span className="announcement-banner-text" title={content ? `${title}：${content}` : title}>
        <strong>{title}</strong>
        {content && "：" + content}
      </span>
      <button
        type="button"
        className="announcement-banner-close"
        title="关闭公告"
        aria-label="关闭公告"
        onClick={onDismiss}
      >
        ×
      </button>
    </div>
  );
}
