// Renders the shared providers around a probe, for tests of the providers
// and of views that read them.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { AnswersProvider } from "../answers/AnswersProvider";
import { BatchProvider, useBatch, type BatchValue } from "../batch/BatchProvider";
import { useLiveValue } from "../batch/liveValue";
import { usePipelineProgress } from "../batch/runLiveHooks";
import { useTargetPartyIds } from "../batch/useTargetPartyIds";
import { ConsoleProvider, useConsole, type ConsoleValue } from "../console/ConsoleProvider";
import { TabProvider, useTabs, type TabsValue } from "../tabs/TabProvider";

export interface FrameProbe {
  batch: BatchValue;
  tabs: TabsValue;
  console: ConsoleValue;
  targets: string[] | null;
  /** The provider's live values as a view that follows them sees them. */
  progress: unknown;
  stepRunSeq: Readonly<Record<string, number>>;
}

export function renderInFrame(children: ReactNode = null, root = "/root", onSessionDead: () => void = () => {}) {
  const probe = {} as FrameProbe;
  function Probe() {
    probe.batch = useBatch();
    probe.tabs = useTabs();
    probe.console = useConsole();
    probe.targets = useTargetPartyIds();
    probe.progress = usePipelineProgress();
    probe.stepRunSeq = useLiveValue(probe.batch.stepRunSeqLive);
    return null;
  }
  const wrap = (inner: ReactNode) => (
    <AnswersProvider>
      <ConsoleProvider>
        <BatchProvider root={root} onSessionDead={onSessionDead}>
          <TabProvider>
            <Probe />
            {inner}
          </TabProvider>
        </BatchProvider>
      </ConsoleProvider>
    </AnswersProvider>
  );
  const view = render(wrap(children));
  /** Renders other children inside the same providers (their state stays). */
  const rerender = (inner: ReactNode) => view.rerender(wrap(inner));
  return { probe, view, rerender };
}
