// The eight ambient clips shipped as /sounds/<name>.wav: two seconds of 16 kHz mono 16-bit PCM
// each (64,044 bytes with the header), made here from seeded noise so that every build writes
// the same bytes. Nothing in the interface plays them; they are served like any other asset.
import type { Plugin } from 'vite';

export const SAMPLE_RATE = 16_000;
export const SECONDS = 2;
const SAMPLES = SAMPLE_RATE * SECONDS;

type Voice = (t: number, noise: () => number) => number;

/** A small seeded generator (mulberry32), uniform in [-1, 1). */
function seeded(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) / 4294967296) * 2 - 1;
  };
}

/** One-pole low-pass over a noise source: the lower `k`, the darker the sound. */
function lowpass(k: number): (x: number) => number {
  let y = 0;
  return (x) => (y += k * (x - y));
}

const TAU = 2 * Math.PI;
const decay = (t: number, at: number, rate: number) => (t < at ? 0 : Math.exp(-(t - at) * rate));

/** Short events (a clink, a drop, a key) at seeded times. */
function events(seed: number, count: number): number[] {
  const r = seeded(seed);
  return Array.from({ length: count }, () => ((r() + 1) / 2) * SECONDS).sort((a, b) => a - b);
}

function voice(name: string): Voice {
  switch (name) {
    case 'coffee': {
      // A murmuring room and the odd cup on a saucer.
      const room = lowpass(0.05);
      const clinks = events(11, 4);
      return (t, n) => room(n()) * 2.2 + clinks.reduce((s, at) => s + Math.sin(TAU * 2400 * t) * decay(t, at, 40) * 0.25, 0);
    }
    case 'fireworks': {
      // Bursts of noise that crack and fade.
      const bursts = events(23, 5);
      const body = lowpass(0.3);
      return (t, n) => body(n()) * bursts.reduce((s, at) => s + decay(t, at, 6), 0) * 0.8;
    }
    case 'forest': {
      // Leaves in the wind and a bird that chirps upward.
      const leaves = lowpass(0.12);
      const chirps = events(37, 6);
      return (t, n) =>
        leaves(n()) * (0.9 + 0.3 * Math.sin(TAU * 0.7 * t)) +
        chirps.reduce((s, at) => s + Math.sin(TAU * (3000 + 4000 * (t - at)) * t) * decay(t, at, 25) * 0.2, 0);
    }
    case 'lofi': {
      // A warm low chord under vinyl crackle.
      const crackle = seeded(41);
      return (t, n) =>
        (Math.sin(TAU * 110 * t) + Math.sin(TAU * 138.6 * t) + Math.sin(TAU * 164.8 * t)) * 0.12 +
        n() * 0.02 + (crackle() > 0.996 ? crackle() * 0.5 : 0);
    }
    case 'office': {
      // Air conditioning hum and keys being typed.
      const air = lowpass(0.02);
      const keys = events(53, 14);
      return (t, n) =>
        air(n()) * 2.5 + Math.sin(TAU * 60 * t) * 0.04 + keys.reduce((s, at) => s + n() * decay(t, at, 300) * 0.5, 0);
    }
    case 'rain': {
      // Steady hiss with drops landing.
      const hiss = lowpass(0.6);
      const drops = events(67, 30);
      return (t, n) => hiss(n()) * 0.35 + drops.reduce((s, at) => s + Math.sin(TAU * 900 * t) * decay(t, at, 120) * 0.3, 0);
    }
    case 'waves': {
      // Surf: dark noise swelling and ebbing.
      const surf = lowpass(0.08);
      return (t, n) => surf(n()) * 2 * (0.35 + 0.65 * Math.sin((Math.PI * t) / SECONDS) ** 2);
    }
    case 'whispers': {
      // Breathy band of noise in syllables.
      const high = lowpass(0.5);
      const low = lowpass(0.15);
      return (t, n) => {
        const x = n();
        return (high(x) - low(x)) * 1.6 * Math.max(0, Math.sin(TAU * 4 * t)) ** 2;
      };
    }
    default:
      throw new Error(`no ambient voice named ${name}`);
  }
}

export const AMBIENT_SOUNDS = ['coffee', 'fireworks', 'forest', 'lofi', 'office', 'rain', 'waves', 'whispers'];

/** The clip as a complete WAV file. */
export function ambientWav(name: string): Uint8Array {
  const dataBytes = SAMPLES * 2;
  const out = new DataView(new ArrayBuffer(44 + dataBytes));
  const tag = (at: number, text: string) => [...text].forEach((c, i) => out.setUint8(at + i, c.charCodeAt(0)));
  tag(0, 'RIFF');
  out.setUint32(4, 36 + dataBytes, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  out.setUint32(16, 16, true);
  out.setUint16(20, 1, true); // PCM
  out.setUint16(22, 1, true); // mono
  out.setUint32(24, SAMPLE_RATE, true);
  out.setUint32(28, SAMPLE_RATE * 2, true);
  out.setUint16(32, 2, true);
  out.setUint16(34, 16, true);
  tag(36, 'data');
  out.setUint32(40, dataBytes, true);
  const v = voice(name);
  const noise = seeded([...name].reduce((h, c) => Math.imul(h ^ c.charCodeAt(0), 16777619), 2166136261));
  const fade = SAMPLE_RATE * 0.02;
  for (let i = 0; i < SAMPLES; i++) {
    const edge = Math.min(1, i / fade, (SAMPLES - 1 - i) / fade);
    const s = Math.max(-1, Math.min(1, v(i / SAMPLE_RATE, noise) * 0.5 * edge));
    out.setInt16(44 + i * 2, Math.round(s * 32767), true);
  }
  return new Uint8Array(out.buffer);
}

/** Writes the clips into the build output under sounds/. */
export function ambientSounds(): Plugin {
  return {
    name: 'quorvel-ambient-sounds',
    apply: 'build',
    generateBundle() {
      for (const name of AMBIENT_SOUNDS) {
        this.emitFile({ type: 'asset', fileName: `sounds/${name}.wav`, source: ambientWav(name) });
      }
    },
  };
}
