// Every host command the page may call, with its argument object and its JSON
// result. Components import these names and types from here only, so a call to
// a command the host does not have fails to compile.

/** A record whose fields are read by the page that uses it. */
export type HostRecord = Record<string, unknown>;

export type Dock = 'top' | 'taskbar' | 'left' | 'right';
export type Edge = 'top' | 'bottom' | 'left' | 'right';
export type Align = string;

export interface DockState {
  dock: Dock;
  expand: string;
  align: Align;
  taskbarEdge: Edge | null;
  hidden: boolean;
}

export interface PositionPrefs {
  mode: string;
  moveAutomatically: boolean;
  hideInFullscreen: boolean;
  snapWhenDragged: boolean;
}

export interface NowPlaying {
  isPlaying: boolean;
  title: string | null;
  artist: string | null;
  album: string | null;
  artworkUrl: string | null;
  position: number | null;
  duration: number | null;
  source: string | null;
  volume: number | null;
  canNext: boolean;
  canPrevious: boolean;
  capturedAt: number;
}

export interface UpdateInfo {
  current: string;
  available: boolean;
  version: string;
  notes: string;
  url: string;
  channel: string;
}

export interface SystemStats {
  cpu: number;
  cpuTemp: number | null;
  ram: number;
  battery: number | null;
  disk: number | null;
  downBps: number;
  upBps: number;
}

export interface SensorStatus {
  mic: boolean;
  camera: boolean;
}

export interface SystemNotice {
  id: string;
  app: string;
  body: string;
  at: number;
}

export interface SourceSummary {
  id: string;
  name: string;
  url: string;
  color: string;
  enabled: boolean;
  [field: string]: unknown;
}

export type None = Record<string, never>;

/** name → { args, result }. `None` marks a command without arguments. */
export interface Commands {
  bluetooth_devices: { args: None; result: HostRecord };
  calendar_add: { args: { title: string; minutes: number; day?: string | null }; result: HostRecord };
  calendar_add_source: { args: { name: string; url: string; color: string }; result: SourceSummary };
  calendar_list: { args: None; result: HostRecord[] };
  calendar_refresh: { args: None; result: SourceSummary[] };
  calendar_remove: { args: { id: string }; result: null };
  calendar_remove_source: { args: { id: string }; result: null };
  calendar_sources: { args: None; result: SourceSummary[] };
  calendar_toggle_source: { args: { id: string; enabled: boolean }; result: null };
  check_update: { args: None; result: UpdateInfo };
  clear_system_notices: { args: None; result: null };
  clipboard_history: { args: None; result: HostRecord[] };
  clipboard_write: { args: { text: string }; result: boolean };
  convert_image: { args: { path: string; format: string }; result: string };
  dismiss_system_notices: { args: { ids: string[] }; result: null };
  dock_drag_end: { args: None; result: DockState };
  dock_drag_start: { args: None; result: null };
  dock_drag_update: { args: None; result: DockState | null };
  drag_bytes_out: { args: { name: string; data: string }; result: boolean };
  drag_files_out: { args: { paths: string[] }; result: boolean };
  drag_out_state: { args: { active: boolean }; result: null };
  encode_webp: { args: { data: string }; result: ArrayBuffer };
  end_app: { args: { pid: number }; result: boolean };
  estimate_image: { args: { path: string }; result: HostRecord };
  exchange_rates: { args: None; result: HostRecord };
  fetch_weather: { args: { lat?: number | null; lon?: number | null; city?: string | null }; result: HostRecord };
  image_png: { args: { path: string }; result: string };
  media_control: { args: { action: string; value?: number | null }; result: null };
  media_play_track: { args: { uri: string }; result: boolean };
  media_queue: { args: None; result: HostRecord[] };
  mic_muted: { args: None; result: boolean };
  model_fetch: { args: { url: string }; result: ArrayBuffer };
  model_probe: { args: { url: string; range: string }; result: HostRecord };
  /** The panel starts to open from the pill at this box (CSS pixels); without one, its opening is over. */
  notch_opening: { args: { left?: number; top?: number; right?: number; bottom?: number }; result: null };
  now_playing: { args: None; result: NowPlaying };
  open_meeting: { args: { url: string }; result: boolean };
  open_url: { args: { url: string }; result: boolean };
  pick_files: { args: None; result: string[] };
  quick_action: { args: { action: string }; result: boolean };
  quick_state: { args: None; result: HostRecord };
  reveal_file: { args: { path: string }; result: boolean };
  running_apps: { args: None; result: HostRecord[] };
  sensor_status: { args: None; result: SensorStatus };
  set_autostart: { args: { enabled: boolean }; result: boolean };
  set_brightness: { args: { level: number }; result: null };
  set_hit_rect: {
    /** The size plus the hit margin, and the outline drawn (CSS pixels; absent: a square notch). */
    args: {
      width: number;
      height: number;
      radiusTopLeft?: number;
      radiusTopRight?: number;
      radiusBottomRight?: number;
      radiusBottomLeft?: number;
      shoulder?: number;
      /** All of the notch that may still be on the screen, in the same terms (absent: what is drawn). */
      reachWidth?: number;
      reachHeight?: number;
      reachRadiusTopLeft?: number;
      reachRadiusTopRight?: number;
      reachRadiusBottomRight?: number;
      reachRadiusBottomLeft?: number;
      reachShoulder?: number;
      /** All of the notch that is on the screen for sure, in the same terms (absent: what is drawn). */
      shownWidth?: number;
      shownHeight?: number;
      shownRadiusTopLeft?: number;
      shownRadiusTopRight?: number;
      shownRadiusBottomRight?: number;
      shownRadiusBottomLeft?: number;
      shownShoulder?: number;
    };
    result: null;
  };
  set_osd: { args: { enabled: boolean }; result: null };
  set_position_prefs: { args: { prefs: PositionPrefs }; result: DockState };
  set_system_volume: { args: { level: number }; result: boolean };
  speaker_muted: { args: None; result: boolean };
  system_notices: { args: None; result: SystemNotice[] };
  system_stats: { args: None; result: SystemStats };
  toggle_mic: { args: None; result: boolean };
  toggle_system_mute: { args: None; result: boolean };
  token_usage: { args: None; result: HostRecord };
  track_lyrics: { args: { title: string; artist: string; album: string; duration?: number | null }; result: HostRecord };
  usage_app: { args: { appId: string }; result: HostRecord };
  usage_clear: { args: None; result: null };
  usage_configure: { args: { enabled: boolean; paused: boolean; idleMinutes: number; retentionDays: number }; result: null };
  usage_export: { args: { kind: string }; result: string };
  usage_focus_begin: { args: None; result: number };
  usage_focus_end: { args: { id: number }; result: HostRecord[] };
  usage_report: { args: { range: string }; result: HostRecord };
  usage_set_category: { args: { appId: string; category: string }; result: null };
  usage_today: { args: None; result: number };
}

export type CommandName = keyof Commands;
export type ArgsOf<N extends CommandName> = Commands[N]['args'];
export type ResultOf<N extends CommandName> = Commands[N]['result'];

export interface OsdPayload {
  kind: 'volume' | 'brightness';
  value: number;
  muted: boolean;
}

/** Host events and their payloads. */
export interface HostEvents {
  'notch-hover': boolean;
  'fullscreen-active': boolean;
  'dock-changed': DockState;
  /**
   * The dock a drag the page never saw ended at (the host dragged the notch for a press it kept
   * from the page as the panel opened): the page keeps it as its position.
   */
  'dock-dragged': Dock;
  'position-debug': unknown;
  'open-settings': true;
  'files-hover': boolean;
  'files-dropped': string[];
  'drag-out-done': unknown;
  'media-update': NowPlaying;
  'audio-peak': number;
  osd: OsdPayload;
  'calendar-updated': null;
  /**
   * A download of the page, by its address `url`, that the shell saved as `savedName`; `name` is
   * the name the page gave.
   */
  'download-saved': { url: string; name: string; savedName: string };
  /**
   * A download of the page, by its address `url`, that the shell could not save; `message` is the
   * sentence to show, `name` the name the page gave (empty when the download ended before WebKit
   * asked where to save it).
   */
  'download-failed': { url: string; name: string; message: string };
}

export type EventName = keyof HostEvents;
