import { useCallback, useEffect } from "react";
import { AnnouncementBanner, UpdateBanner } from "../../account";
import { ConsoleDock } from "../../pipeline";
import { listenAtomLog } from "../../app/api";
import { useBatch } from "../../app/batch/BatchProvider";
import { loadBatches } from "../../app/batch/loadBatches";
import type { CaseRow } from "../../app/batch/types";
import { OverlayHost } from "../../app/components/overlayHost";
import { useConsoleActions } from "../../app/console/ConsoleProvider";
import { failureText } from "../../app/failureText";
import { useTabs } from "../../app/tabs/TabProvider";
import type { MainLayoutProps } from "./mainLayoutProps";
import { Sidebar } from "./Sidebar";
import { TabBar } from "./TabBar";
import { TabView } from "./TabView";
import { TopBar } from "./TopBar";
import { WhenFirstShown, lazyPart } from "./lazyParts";
import { useOpenDialog } from "./useOpenDialog";
import "./layout.css";

const OnboardWizard = lazyPart(() => import("../../pipeline").then((m) => m.OnboardWizard));
const ModelSettingsDialog = lazyPart(() => import("../../account").then((m) => m.ModelSettingsDialog));
const FilingSettingsDialog = lazyPart(() => import("../../filing").then((m) => m.FilingSettingsDialog));

type Dialog = "onboard" | "modelSettings" | "filingSettings";

// One empty list for "no dashboard", so the case list's inputs stay the same between renders.
const NO_CASES: CaseRow[] = [];

/** The window's frame once the user is in: top bar, sidebar, banners, tabs
 *  and the view of the active tab; and the glue between the shared state and
 *  them: the console follows the selected batch, the batch list loads once. */
export function MainLayout(props: MainLayoutProps) {
  const {
    currentBatch,
    batches,
    setBatches,
    dashboard,
    folders,
    checkedFolders,
    setCheckedFolders,
    refresh,
    handleAtomLogLine,
  } = useBatch();
  const { active, openOverview, openBatch, openCase, closeAllForBatch } = useTabs();
  // The layout only writes to the console; the dock below follows its messages.
  const { appendMessage, setActiveBatch } = useConsoleActions();
  const dialogs = useOpenDialog<Dialog>();

  useEffect(() => setActiveBatch(currentBatch), [currentBatch, setActiveBatch]);

  const reloadBatches = useCallback(async () => {
    const list = await loadBatches();
    if (list) setBatches(list);
  }, [setBatches]);

  useEffect(() => {
    reloadBatches().catch((e: unknown) => appendMessage("system", "[listBatches] " + failureText(e), "error"));
  }, [reloadBatches, appendMessage]);

  // After onboarding: the new batch in the list, its tab in front, and the
  // news in its console. The console follows the new batch before anything
  // is written, so both lines are kept in that batch's log.
  const onboardDone = useCallback(
    async (name: string) => {
      const failure = await reloadBatches().then(
        () => null,
        (e: unknown) => failureText(e),
      );
      openBatch(name);
      setActiveBatch(name);
      if (failure !== null) appendMessage("system", "[listBatches] " + failure, "error");
      appendMessage("system", "资产包接入完成，已切换到批次：" + name, "success");
    },
    [reloadBatches, appendMessage, openBatch, setActiveBatch],
  );

  // Every output line of every child process, for as long as the layout is shown.
  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    void listenAtomLog(handleAtomLogLine).then((stop) => {
      if (gone) void stop();
      else unlisten = stop;
    });
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, [handleAtomLogLine]);

  // Kept across draws: the case list's rows are drawn again only when their own content changes.
  const selectBatch = useCallback(
    (name: string | null) => (name === null ? openOverview() : openBatch(name)),
    [openOverview, openBatch],
  );
  const selectFolder = useCallback(
    (folder: string) => currentBatch !== null && openCase(currentBatch, folder),
    [currentBatch, openCase],
  );
  const casesChanged = useCallback(() => void refresh(), [refresh]);

  const openFolder = active.kind === "case" && active.batchName === currentBatch ? (active.folder ?? null) : null;
  const { announcement, versionInfo, downloadUrl } = props;

  // The frame's dialogs and menus are drawn at the end of the body (see OverlayHost).
  return (
    <OverlayHost.Provider value={document.body}>
      <div className="app" data-testid="main-view">
        <TopBar
          appVersion={props.appVersion}
          batchName={currentBatch}
          caseLabel={openFolder}
          account={props.account}
          onLoggedOut={props.onLoggedOut}
          onRefreshAccount={props.onRefreshAccount}
          onOpenSettings={dialogs.opener("modelSettings")}
        />
        <div className="workspace">
          <Sidebar
            batches={batches}
            current={currentBatch}
            onSelectBatch={selectBatch}
            onBatchesChanged={reloadBatches}
            onOpenOnboard={dialogs.opener("onboard")}
            onDeleted={closeAllForBatch}
            folders={folders}
            cases={dashboard?.cases ?? NO_CASES}
            checkedFolders={checkedFolders}
            selectedFolder={openFolder}
            onSelectFolder={selectFolder}
            onCheckedChange={setCheckedFolders}
            onCasesChanged={casesChanged}
          />
          <main className="main-area">
            {props.showBanner && versionInfo && downloadUrl && (
              <UpdateBanner versionInfo={versionInfo} downloadUrl={downloadUrl} onDismiss={props.onDismissBanner} />
            )}
            {announcement && (
              <AnnouncementBanner
                announcement={announcement}
                onDismiss={() => props.onDismissAnnouncement(announcement.id)}
              />
            )}
            <TabBar />
            <section className="tab-content">
              <TabView entry={active} onOpenFilingSettings={dialogs.opener("filingSettings")} />
            </section>
          </main>
        </div>
        <ConsoleDock />
        <WhenFirstShown shown={dialogs.isOpen("onboard")}>
          <OnboardWizard visible={dialogs.isOpen("onboard")} onClose={dialogs.close} onDone={onboardDone} />
        </WhenFirstShown>
        <WhenFirstShown shown={dialogs.isOpen("modelSettings")}>
          <ModelSettingsDialog visible={dialogs.isOpen("modelSettings")} onClose={dialogs.close} />
        </WhenFirstShown>
        <WhenFirstShown shown={dialogs.isOpen("filingSettings")}>
          <FilingSettingsDialog
            visible={dialogs.isOpen("filingSettings")}
            batch={currentBatch}
            onClose={dialogs.close}
          />
        </WhenFirstShown>
      </div>
    </OverlayHost.Provider>
  );
}
