// The small line drawings of the filing chip, the row actions and the filing panel.
import type { FilingAction } from "./filingRules";

const ICON_PROPS = {
  width: 10,
  height: 10,
  viewBox: "0 0 16 16",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1.4,
  strokeLinecap: "round",
  strokeLinejoin: "round",
  "aria-hidden": true,
  focusable: false,
} as const;

function Icon({ paths, size = 10, children }: { paths: readonly string[]; size?: number; children?: React.ReactNode }) {
  return (
    <svg {...ICON_PROPS} width={size} height={size}>
      {children}
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}

const COURT = ["M2 6.2 8 2.6l6 3.6", "M4 8.4v3.8M8 8.4v3.8M12 8.4v3.8", "M2.4 13.6h11.2"];
const TRASH = [
  "M2 4h12",
  "M12.7 4v9.3c0 .7-.6 1.4-1.4 1.4H4.7c-.8 0-1.4-.7-1.4-1.4V4",
  "M5.3 4V2.7c0-.8.6-1.4 1.4-1.4h2.6c.8 0 1.4.6 1.4 1.4V4",
  "M6.7 7.3v4M9.3 7.3v4",
];
const WITHDRAW = ["M6 9.3 2.7 6 6 2.7", "M13.3 13.3V8.7c0-1.5-1.2-2.7-2.6-2.7H2.7"];
const SYNC = ["M15.3 2.7v4h-4", "M13.7 10a6 6 0 1 1-1.4-6.2l3 2.9"];
const PLAY = ["M4.6 2.9 13 8l-8.4 5.1V2.9Z"];
const CHECK = ["M2.8 8.6 6.4 12.2 13.2 4.2"];

// Each icon is one element made once: a row redrawn on every dashboard reload
// hands React the very same element, which it then skips without a look inside.
export const IconCourt = <Icon paths={COURT} />;
export const IconTrash = <Icon paths={TRASH} />;
export const IconWithdraw = <Icon paths={WITHDRAW} />;
export const IconSync = <Icon paths={SYNC} />;
export const IconPlay = <Icon paths={PLAY} />;
export const IconCheck = <Icon paths={CHECK} />;

const CLOUD = "M5 12.5H4a3 3 0 0 1-.4-5.97 4.5 4.5 0 0 1 8.8 0A3 3 0 0 1 12 12.5h-1";
const ONE_ARROW = "M8 13.5V7.8M5.9 9.7 8 7.6l2.1 2.1";
const TWO_ARROWS = "M8 13.5V9M5.9 11l2.1-2.1L10.1 11M5.9 7.8 8 5.7l2.1 2.1";
const SPOKES =
  "M8 1.6v1.8M8 12.6v1.8M1.6 8h1.8M12.6 8h1.8M3.5 3.5l1.3 1.3M11.2 11.2l1.3 1.3M3.5 12.5l1.3-1.3M11.2 4.8l1.3-1.3";

/** The panel's upload icon: one arrow for a case, two for the batch. */
export function IconCloudUpload({ double }: { double: boolean }) {
  return <Icon size={16} paths={[CLOUD, double ? TWO_ARROWS : ONE_ARROW]} />;
}

export const IconSettings = (
  <Icon size={16} paths={[SPOKES]}>
    <circle cx={8} cy={8} r={2.4} />
  </Icon>
);

export const ACTION_ICONS: Readonly<Record<FilingAction, React.JSX.Element>> = {
  resume: IconPlay,
  confirmSubmit: IconCheck,
  sync: IconSync,
  view: IconCourt,
  del: IconTrash,
  withdraw: IconWithdraw,
};
