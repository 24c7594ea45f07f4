import {
  Bell, Bluetooth, Calendar, Camera, CircleGauge, Clipboard, Clock, Coins, Cpu, FileStack, House,
  Link2, Music2, NotebookPen, Ruler, Settings, Smile, SquarePen, SunMedium, Zap,
  type LucideIcon,
} from 'lucide-react';
import type { ToolId } from '../lib/navigation';

export const TOOL_ICONS: Record<ToolId, LucideIcon> = {
  home: House,
  media: Music2,
  notifications: Bell,
  weather: SunMedium,
  calendar: Calendar,
  clock: Clock,
  notes: NotebookPen,
  system: Cpu,
  clipboard: Clipboard,
  files: FileStack,
  links: Link2,
  emoji: Smile,
  camera: Camera,
  scratchpad: SquarePen,
  units: Ruler,
  shortcuts: Zap,
  devices: Bluetooth,
  usage: CircleGauge,
  tokens: Coins,
  settings: Settings,
};
