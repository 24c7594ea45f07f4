import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { inShell, invokeSafe, subscribe } from '../bridge/bridge';
import { useAudioPeak, useNow, useOsd, useUpdateInfo, useUsageToday } from '../hooks/useLive';
import { useHitRect } from '../hooks/useHitRect';
import { useNavigation } from '../hooks/useNavigation';
import { useOpening } from '../hooks/useOpening';
import { useOpeningReport } from '../hooks/useOpeningReport';
import { usePosition } from '../hooks/usePosition';
import { SettingsContext, useSettingsState } from '../hooks/useSettings';
import { usageDuration } from '../lib/format';
import { expandDirection, isSideDirection, notchSize } from '../lib/geometry';
import { collapsedKind } from '../lib/kind';
import { trayList } from '../lib/navigation';
import type { NotchSettings } from '../lib/settings';
import { pinnedText, slotItems } from '../lib/slot';
import { readKey } from '../lib/storage';
import { shownOffer } from '../lib/update';
import { CollapsedView } from './collapsed/CollapsedView';
import { NowContext, PanelContext, SystemContext, type PanelState } from './PanelContext';
import { Stage } from './Stage';
import { useHeldWhileClosed, useHolders } from './useHolders';
import { useMeetingReminder } from '../holders/calendar';
import { useClipboardHolder } from '../holders/clipboard';

const ExpandedPanel = lazy(() => import('./expanded/ExpandedPanel'));

export function App({ initialSettings }: { initialSettings?: NotchSettings }) {
  const settingsApi = useSettingsState(initialSettings);
  const { settings, update } = settingsApi;
  const position = usePosition(settings, update);
  const opening = useOpening();
  const { expanded, controller } = opening;
  const { holders, system } = useHolders(expanded);
  const tray = useMemo(
    () => trayList(settings.moduleOrder, settings.moduleHidden, settings.look),
    [settings.moduleOrder, settings.moduleHidden, settings.look],
  );
  const navigation = useNavigation(tray, expanded);
  const clipboard = useClipboardHolder(expanded && navigation.page === 'clipboard');
  // The collapsed notch shows minutes; the open panel's clocks show seconds.
  const now = useNow(1000, expanded ? 1000 : 60_000);
  const osd = useOsd(settings.live.osd);
  const peak = useAudioPeak();
  const usageSeconds = useUsageToday(settings.live.usage);
  const updateInfo = useUpdateInfo();
  const [hiddenVersion, setHiddenVersion] = useState<string | null>(null);
  const [fullscreen, setFullscreen] = useState(false);
  const [ready, setReady] = useState(false);
  const { go } = navigation;
  const { setDropping, add: addToShelf } = holders.shelf;

  useEffect(() => {
    const frame = requestAnimationFrame(() => setReady(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  const filesArrived = useCallback(
    (items: string[] | File[]) => {
      addToShelf(items);
      go('files');
      controller.softOpen();
    },
    [addToShelf, go, controller],
  );

  // Host events are subscribed once; handlers read the latest state through a ref,
  // so no delivery falls into the gap of a re-subscription.
  const pushNotice = holders.notices.push;
  const latest = useRef({ filesArrived, setDropping, pushNotice });
  latest.current = { filesArrived, setDropping, pushNotice };
  useEffect(() => {
    const stops = [
      subscribe('fullscreen-active', (on) => setFullscreen(on === true)),
      subscribe('open-settings', () => {
        controller.pinOpen();
        go('settings');
      }),
      subscribe('files-hover', (on) => latest.current.setDropping(on === true)),
      subscribe('files-dropped', (paths) => {
        latest.current.setDropping(false);
        if (Array.isArray(paths) && paths.length > 0) latest.current.filesArrived(paths);
      }),
      // A download the shell could not save is never silent.
      subscribe('download-failed', (failure) => {
        if (typeof failure?.message === 'string') latest.current.pushNotice({ app: 'Quorvel', body: failure.message });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [controller, go]);

  // Closing the panel on the camera page returns home, so the camera stops.
  const wasExpanded = useRef(expanded);
  useEffect(() => {
    if (wasExpanded.current && !expanded && navigation.page === 'camera') go('home');
    wasExpanded.current = expanded;
  }, [expanded, navigation.page, go]);

  const { markAllRead } = holders.notices;
  useEffect(() => {
    if (expanded && navigation.nav.tab === 'notifications') markAllRead();
  }, [expanded, navigation.nav.tab, holders.notices.list, markAllRead]);

  const { timer, media, calendar, notices } = holders;
  const playing = Boolean(media.nowPlaying?.isPlaying && media.nowPlaying.title);
  const nextMeeting = settings.live.meeting ? calendar.next : null;
  useMeetingReminder(nextMeeting, notices.push);
  const kind = collapsedKind({
    now: Date.now(),
    open: expanded,
    live: settings.live,
    osdAt: osd.at,
    timerRunning: timer.focusRunning,
    stopwatchRunning: timer.stopwatchRunning,
    toast: notices.toast,
    meeting: nextMeeting ? { start: nextMeeting.start, live: nextMeeting.live, minutesToStart: nextMeeting.inMinutes } : null,
    musicTitle: media.nowPlaying?.title ?? null,
    playing,
  });

  const offer = shownOffer(updateInfo, hiddenVersion);
  // Re-read when the live setting, the pinned note or the panel's state changes.
  const pinned = useMemo(
    () =>
      settings.live.pinned
        ? pinnedText(readKey('quorvel.notes.pinned'), readKey('quorvel.scratchpad.pinned'), readKey('quorvel.scratchpad.text'))
        : null,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings.live.pinned, holders.pinCounter, expanded],
  );
  const slot = slotItems({
    updateVersion: offer?.version ?? null,
    downBps: system.stats.downBps,
    upBps: system.stats.upBps,
    weather: holders.weather.current,
    pinnedText: pinned,
    usageText: usageSeconds != null ? usageDuration(usageSeconds) : null,
    battery: system.stats.battery,
    deviceText: holders.deviceText,
    idle: kind === 'idle',
    live: settings.live,
  });

  const direction = expandDirection(position.dock, position.taskbarEdge);
  const side = isSideDirection(direction);
  const size = notchSize({
    open: expanded,
    kind,
    dock: position.dock,
    taskbarEdge: position.taskbarEdge,
    islandSize: settings.islandSize,
    layout: settings.layout,
  });

  const notchRef = useRef<HTMLDivElement>(null);
  useHitRect(
    notchRef,
    // The slide in at start and out of the way of a full-screen application moves the notch too.
    [expanded, kind, position.dock, position.taskbarEdge, settings.islandSize, settings.layout, ready, fullscreen],
    expanded ? size : null,
  );
  useOpeningReport(notchRef, expanded);

  // The time and the readings reach the panel through their own contexts (see below), so the
  // panel state changes only when something else does; the time it holds is the first one.
  const firstNow = useRef(now);
  const clipboardItems = clipboard.items;
  const clipboardCopy = clipboard.copy;
  const livePanel = useMemo<PanelState>(
    () => ({
      settings: settingsApi,
      navigation,
      holders: { ...holders, clipboard: { items: clipboardItems, copy: clipboardCopy } },
      tray,
      open: expanded,
      dock: position.dock,
      side,
      now: firstNow.current,
      update: { info: updateInfo, offer, hide: setHiddenVersion },
      dismiss: () => controller.dismiss(),
      pickFiles: async () => {
        const paths = await invokeSafe('pick_files');
        if (Array.isArray(paths) && paths.length > 0) filesArrived(paths);
      },
    }),
    [settingsApi, navigation, holders, clipboardItems, clipboardCopy, tray, expanded, position.dock, side, updateInfo, offer, controller, filesArrived],
  );
  const panel = useHeldWhileClosed(livePanel);
  // Held like the panel: a closed panel's clocks and meters do not render again.
  const panelNow = useHeldWhileClosed({ open: expanded, value: now }).value;
  const panelSystem = useHeldWhileClosed({ open: expanded, value: system }).value;
  const expandedLayer = useMemo(
    () => (
      <Suspense fallback={null}>
        <ExpandedPanel />
      </Suspense>
    ),
    [],
  );

  return (
    <SettingsContext.Provider value={settingsApi}>
      <PanelContext.Provider value={panel}>
      <NowContext.Provider value={panelNow}>
      <SystemContext.Provider value={panelSystem}>
        <Stage
          notchRef={notchRef}
          dock={position.dock}
          taskbarEdge={position.taskbarEdge}
          direction={direction}
          size={size}
          flags={{ ready, expanded, side, dragging: position.dragging, hidden: fullscreen }}
          snapTarget={position.dragging ? position.snapTarget : null}
          pointerHandlers={position.handlers}
          onWheel={navigation.onWheel}
          preview={
            inShell
              ? null
              : { setHover: opening.setOwnHover, setDropping, onFiles: (files) => filesArrived(files) }
          }
          collapsed={
            <CollapsedView
              kind={kind}
              now={new Date(now)}
              slot={slot}
              weather={holders.weather.current}
              nowPlaying={media.nowPlaying}
              focusRemaining={timer.focusRemaining}
              focusTotal={timer.focusTotal}
              stopwatchMs={timer.stopwatchMs}
              toast={notices.toast}
              meeting={nextMeeting}
              osd={osd.payload}
              sensors={system.sensors}
              peak={peak}
            />
          }
          expandedLayer={expandedLayer}
        />
      </SystemContext.Provider>
      </NowContext.Provider>
      </PanelContext.Provider>
    </SettingsContext.Provider>
  );
}
