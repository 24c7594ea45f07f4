// The building blocks of every settings page: the back header, switch rows
// and segmented choices.
import type { ReactNode } from 'react';
import { ArrowLeft } from 'lucide-react';
import { usePanel } from '../../components/PanelContext';
import { SETTINGS_TITLES, type SettingsPage } from '../../lib/navigation';
import './settings.css';

export function BackHeader({ page }: { page: SettingsPage }) {
  const { navigation } = usePanel();
  return (
    <button type="button" className="settings-back" onClick={() => navigation.go('settings')}>
      <ArrowLeft size={15} aria-hidden="true" />
      <span>{SETTINGS_TITLES[page]}</span>
    </button>
  );
}

/** A settings page: the back header over its rows, as a list or as a tool page. */
export function SettingsFrame({ page, tool = false, children }: { page: SettingsPage; tool?: boolean; children: ReactNode }) {
  return (
    <div className={tool ? 'settings-tool settings-scope' : 'settings-list settings-scope'} data-settings-page={page}>
      <BackHeader page={page} />
      {children}
    </div>
  );
}

export function Row({ name, note, children }: { name: string; note?: string; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <span className="settings-row-name">{name}</span>
        {note ? <span className="settings-note">{note}</span> : null}
      </div>
      {children}
    </div>
  );
}

interface SwitchProps {
  name: string;
  checked: boolean;
  disabled?: boolean;
  onChange(on: boolean): void;
}

export function Switch({ name, checked, disabled, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={name}
      disabled={disabled}
      className={`settings-switch${checked ? ' is-on' : ''}`}
      onClick={() => onChange(!checked)}
    >
      <span className="settings-knob" />
    </button>
  );
}

export function SwitchRow({ name, note, ...rest }: SwitchProps & { note?: string }) {
  return (
    <Row name={name} note={note}>
      <Switch name={name} {...rest} />
    </Row>
  );
}

interface ChoiceProps<T> {
  name: string;
  options: readonly T[];
  value: T;
  labels?: Partial<Record<string, string>>;
  onChange(v: T): void;
}

export function Choice<T extends string | number>({ name, options, value, labels, onChange }: ChoiceProps<T>) {
  return (
    <div className="settings-choice" role="group" aria-label={name}>
      {options.map((o) => (
        <button key={String(o)} type="button" aria-pressed={o === value} className={o === value ? 'is-current' : ''} onClick={() => onChange(o)}>
          {labels?.[String(o)] ?? String(o)}
        </button>
      ))}
    </div>
  );
}

export function ChoiceRow<T extends string | number>(props: ChoiceProps<T> & { note?: string }) {
  return (
    <Row name={props.name} note={props.note}>
      <Choice {...props} />
    </Row>
  );
}
