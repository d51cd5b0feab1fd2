import { useContext, useEffect, useRef, useState, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useBatch } from "../../app/batch/BatchProvider";
import { OverlayHost } from "../../app/components/overlayHost";
import { partyIdOfFolder } from "../../app/batch/findCaseByFolder";
import { useTabs } from "../../app/tabs/TabProvider";
import type { TabEntry } from "../../app/tabs/tabsReducer";

const KIND_GLYPH = { overview: "⌂", batch: "▤", case: "◈" } as const;

interface Menu {
  key: string;
  partyId: string | null;
  x: number;
  y: number;
}

function tabTooltip(entry: TabEntry): string {
  return entry.kind === "case" ? `${entry.subtitle ?? ""} / ${entry.folder ?? ""}` : entry.title;
}

/** The strip of open tabs with its context menu. */
export function TabBar() {
  const { entries, activeKey, focus, close, closeOthers, closeRight } = useTabs();
  const { dashboard } = useBatch();
  const [menu, setMenu] = useState<Menu | null>(null);
  const host = useContext(OverlayHost);
  const activeRef = useRef<HTMLButtonElement | null>(null);

  // A tab opened far to the right is brought into view, in the frame that
  // draws it: scrolling lays out the whole page, and a tab just opened has
  // its whole view to lay out in that frame anyway.
  useEffect(() => {
    const frame = requestAnimationFrame(() =>
      activeRef.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" }),
    );
    return () => cancelAnimationFrame(frame);
  }, [activeKey, entries.length]);

  // Any click anywhere closes the menu.
  useEffect(() => {
    if (!menu) return;
    const dismiss = () => setMenu(null);
    window.addEventListener("click", dismiss);
    return () => window.removeEventListener("click", dismiss);
  }, [menu]);

  function openMenu(e: MouseEvent, entry: TabEntry) {
    e.preventDefault();
    const partyId = entry.kind === "case" && entry.folder ? partyIdOfFolder(dashboard?.cases, entry.folder) : null;
    setMenu({ key: entry.key, partyId, x: e.clientX, y: e.clientY });
  }

  function act(action: () => void) {
    action();
    setMenu(null);
  }

  // At the pointer, in the window's coordinates: in the frame's overlay
  // host, outside the main area that lays out on its own.
  const menuBox = menu && (
    <div className="tab-menu" role="menu" style={{ left: menu.x, top: menu.y }} onClick={(e) => e.stopPropagation()}>
      <button type="button" role="menuitem" onClick={() => act(() => close(menu.key))}>
        关闭
      </button>
      <button type="button" role="menuitem" onClick={() => act(() => closeOthers(menu.key))}>
        关闭其他
      </button>
      <button type="button" role="menuitem" onClick={() => act(() => closeRight(menu.key))}>
        关闭右侧
      </button>
      {menu.partyId && (
        <button
          type="button"
          role="menuitem"
          onClick={() => act(() => void navigator.clipboard?.writeText(menu.partyId ?? "").catch(() => {}))}
        >
          复制案件识别码
        </button>
      )}
    </div>
  );

  return (
    <div className="tab-bar" role="tablist">
      {entries.map((entry) => {
        const active = entry.key === activeKey;
        return (
          <button
            key={entry.key}
            ref={active ? activeRef : undefined}
            type="button"
            role="tab"
            aria-selected={active}
            className={"tab-item" + (active ? " active" : "") + (entry.kind === "overview" ? " pinned" : "")}
            title={tabTooltip(entry)}
            onClick={() => focus(entry.key)}
            onContextMenu={(e) => openMenu(e, entry)}
          >
            <span className="tab-item-kind">{KIND_GLYPH[entry.kind]}</span>
            <span className="tab-item-title">{entry.title}</span>
            {entry.closable && (
              <span
                className="tab-item-close"
                title="关闭"
                role="button"
                aria-label="关闭"
                onClick={(e) => {
                  e.stopPropagation();
                  close(entry.key);
                }}
              >
                ×
              </span>
            )}
          </button>
        );
      })}
      {menuBox && (host ? createPortal(menuBox, host) : menuBox)}
    </div>
  );
}
