import { useCallback, useEffect, useState } from "react";
import {
  accountCheckUpdate,
  accountFetchAnnouncements,
  accountRefreshSnapshot,
  accountStatus,
  getProjectRoot,
} from "../app/api";
import { getVersion } from "../app/bridge";
import { accountOf, serviceAnswerOf, versionInfoOf } from "./answers";
import { announcementsOf, currentAnnouncement, dismissAnnouncement, readDismissedAnnouncements } from "./announcements";
import { useHeartbeat, type Beat } from "./heartbeat";
import { SESSION_EXPIRED_NOTICE, isSessionDead } from "./session";
import { text, type AccountRecord, type Announcement, type VersionInfo } from "./types";
import {
  downloadUrlFor,
  mustUpgrade as mustUpgradeFor,
  readDismissedVersion,
  showUpdateBanner,
  storeDismissedVersion,
} from "./updateRules";

/** Everything the root hands the start-up gate, the batch provider and the
 *  main layout about the account, the version and the announcements. */
export interface AccountSession {
  root: string;
  authChecked: boolean;
  loggedIn: boolean;
  account: AccountRecord | null;
  loginNotice: string;
  appVersion: string;
  versionInfo: VersionInfo | null;
  downloadUrl: string;
  mustUpgrade: boolean;
  showBanner: boolean;
  announcement: Announcement | null;
  onLoggedIn: () => void;
  onLoggedOut: () => void;
  onSessionDead: () => void;
  onRefreshAccount: () => void;
  onDismissBanner: () => void;
  onDismissAnnouncement: (id: string) => void;
}

const always = () => true;

function isLoggedIn(r: AccountRecord | null): boolean {
  return r?.ok === true && r.logged_in === true;
}

/** The login state with its heartbeat, and the values loaded once at start.
 *  `firstStatus`, when given, is the first login check, already sent. */
export function useAccountSession(firstStatus?: Promise<unknown>): AccountSession {
  const [root, setRoot] = useState("");
  const [authChecked, setAuthChecked] = useState(false);
  const [loggedIn, setLoggedIn] = useState(false);
  const [account, setAccount] = useState<AccountRecord | null>(null);
  const [loginNotice, setLoginNotice] = useState("");
  const [appVersion, setAppVersion] = useState("");
  const [versionInfo, setVersionInfo] = useState<VersionInfo | null>(null);
  const [dismissedVersion, setDismissedVersion] = useState(readDismissedVersion);
  const [announcements, setAnnouncements] = useState<Announcement[]>([]);
  const [dismissedIds, setDismissedIds] = useState(readDismissedAnnouncements);
  // Only the first render's check counts: the start's values are loaded once.
  const [first] = useState(firstStatus);

  useEffect(() => {
    let current = true;
    getProjectRoot().then(
      (r) => current && setRoot(text(r)),
      () => {},
    );
    (first ?? accountStatus())
      .then(
        (r) => {
          if (!current) return;
          const record = accountOf(r);
          setAccount(record);
          setLoggedIn(isLoggedIn(record));
        },
        () => current && setLoggedIn(false),
      )
      .finally(() => current && setAuthChecked(true));
    getVersion().then(
      (v) => current && setAppVersion(text(v)),
      () => {},
    );
    accountCheckUpdate().then(
      (r) => {
        const info = versionInfoOf(r);
        if (current && info?.ok === true) setVersionInfo(info);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [first]);

  const reloadAccount = useCallback(async (isCurrent: () => boolean = always) => {
    try {
      const r = await accountStatus();
      if (isCurrent()) setAccount(accountOf(r));
    } catch {
      if (isCurrent()) setAccount(null);
    }
  }, []);

  const endSession = useCallback((notice: string | null) => {
    if (notice !== null) setLoginNotice(notice);
    setLoggedIn(false);
    setAccount(null);
    setAnnouncements([]);
  }, []);

  const beat: Beat = useCallback(
    async (isCurrent) => {
      let snapshot;
      try {
        snapshot = serviceAnswerOf(await accountRefreshSnapshot());
      } catch {
        return;
      }
      if (!isCurrent()) return;
      if (snapshot.ok === true) {
        await reloadAccount(isCurrent);
        try {
          const list = announcementsOf(await accountFetchAnnouncements());
          if (list && isCurrent()) setAnnouncements(list);
        } catch {
          // The banner keeps what it shows.
        }
      } else if (isSessionDead(snapshot.code)) {
        endSession(SESSION_EXPIRED_NOTICE);
      }
    },
    [reloadAccount, endSession],
  );

  useHeartbeat(loggedIn, beat);

  const onLoggedIn = useCallback(() => {
    setLoginNotice("");
    setLoggedIn(true);
    void reloadAccount();
  }, [reloadAccount]);

  const onLoggedOut = useCallback(() => endSession(null), [endSession]);
  const onSessionDead = useCallback(() => endSession(SESSION_EXPIRED_NOTICE), [endSession]);
  const onRefreshAccount = useCallback(() => void reloadAccount(), [reloadAccount]);

  const onDismissBanner = useCallback(() => {
    const latest = text(versionInfo?.latest_version);
    if (!latest) return;
    storeDismissedVersion(latest);
    setDismissedVersion(latest);
  }, [versionInfo]);

  const onDismissAnnouncement = useCallback((id: string) => {
    setDismissedIds((ids) => dismissAnnouncement(ids, id));
  }, []);

  const downloadUrl = downloadUrlFor(versionInfo, navigator.userAgent);
  return {
    root,
    authChecked,
    loggedIn,
    account,
    loginNotice,
    appVersion,
    versionInfo,
    downloadUrl,
    mustUpgrade: mustUpgradeFor(versionInfo, appVersion),
    showBanner: showUpdateBanner(versionInfo, appVersion, downloadUrl, dismissedVersion),
    announcement: currentAnnouncement(announcements, dismissedIds),
    onLoggedIn,
    onLoggedOut,
    onSessionDead,
    onRefreshAccount,
    onDismissBanner,
    onDismissAnnouncement,
  };
}
