import { useState } from 'react';
import { usePanel } from '../../components/PanelContext';
import { SettingsFrame } from './controls';

export const MOTIONS = ['bounce', 'wave', 'sparkle', 'pulse', 'rainbow'] as const;
export const SWATCHES = ['#f5f5f7', '#3ddc97', '#ff9f43', '#5eb1ff', '#c084fc', '#ff5d8f'] as const;
export const BANNER_MAX = 80;

/** The banner composer: a short line flashed in the collapsed notch. */
export default function MessagePage() {
  const { holders } = usePanel();
  const [text, setText] = useState('');
  const [motion, setMotion] = useState<string>('pulse');
  const [color, setColor] = useState<string>('#c084fc');
  const trimmed = text.trim();
  return (
    <SettingsFrame page="message" tool>
      <label className="settings-row-name" htmlFor="banner-text">Banner</label>
      <textarea id="banner-text" placeholder="Short status for the notch" maxLength={BANNER_MAX} rows={2}
        value={text} onChange={(e) => setText(e.target.value.slice(0, BANNER_MAX))} />
      <span className="settings-row-name" id="banner-motion">Animation</span>
      <div className="settings-choice" role="group" aria-labelledby="banner-motion">
        {MOTIONS.map((m) => (
          <button key={m} type="button" aria-pressed={m === motion} className={m === motion ? 'is-current' : ''} onClick={() => setMotion(m)}>{m}</button>
        ))}
      </div>
      <span className="settings-row-name" id="banner-color">Color</span>
      <div className="settings-swatches" role="group" aria-labelledby="banner-color">
        {SWATCHES.map((c) => (
          <button key={c} type="button" className="settings-swatch" aria-label={c} aria-pressed={c === color}
            style={{ background: c }} onClick={() => setColor(c)} />
        ))}
      </div>
      <div className={`settings-preview motion-${motion}`} style={{ color }} data-motion={motion}>{trimmed || 'Preview'}</div>
      <button type="button" className="settings-button" disabled={trimmed === ''}
        onClick={() => holders.notices.push({ app: 'Status', body: trimmed, motion, color })}>
        Flash it
      </button>
    </SettingsFrame>
  );
}
