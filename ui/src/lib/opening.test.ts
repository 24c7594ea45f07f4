import { beforeEach, describe, expect, test, vi } from 'vitest';
import { OpeningController } from './opening';

let c: OpeningController;
beforeEach(() => {
  vi.useFakeTimers();
  c = new OpeningController();
});
const open = () => c.snapshot.open;

describe('opening', () => {
  test('hover opens at once; leaving closes 110 ms later', () => {
    c.setHover(true);
    expect(open()).toBe(true);
    c.setHover(false);
    vi.advanceTimersByTime(109);
    expect(open()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(open()).toBe(false);
  });

  test('coming back within 110 ms keeps it open', () => {
    c.setHover(true);
    c.setHover(false);
    vi.advanceTimersByTime(100);
    c.setHover(true);
    vi.advanceTimersByTime(500);
    expect(open()).toBe(true);
  });

  test('Escape while hovering closes until the pointer has left and come back', () => {
    c.setHover(true);
    c.dismiss();
    expect(open()).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(open()).toBe(false);
    c.setHover(false);
    c.setHover(true);
    expect(open()).toBe(true);
  });

  test('Ctrl+Space pins open away from the notch; again closes; Escape also unpins', () => {
    c.togglePin();
    expect(open()).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(open()).toBe(true);
    c.togglePin();
    vi.advanceTimersByTime(110);
    expect(open()).toBe(false);
    c.togglePin();
    c.dismiss();
    vi.advanceTimersByTime(110);
    expect(open()).toBe(false);
    expect(c.snapshot.pinned).toBe(false);
  });

  test('a soft open stays until the pointer has come onto the notch and left', () => {
    c.softOpen();
    expect(c.snapshot.latch).toBe('waiting');
    vi.advanceTimersByTime(5000);
    expect(open()).toBe(true);
    c.setHover(true);
    expect(c.snapshot.latch).toBe('latched');
    c.setHover(false);
    expect(c.snapshot.pinned).toBe(false);
    vi.advanceTimersByTime(110);
    expect(open()).toBe(false);
  });

  test('a soft open while hovering is latched at once', () => {
    c.setHover(true);
    c.softOpen();
    expect(c.snapshot.latch).toBe('latched');
    c.setHover(false);
    vi.advanceTimersByTime(110);
    expect(open()).toBe(false);
  });

  test('pin open (tray settings) holds without hover until dismissed', () => {
    c.pinOpen();
    c.setHover(true);
    c.setHover(false);
    vi.advanceTimersByTime(1000);
    expect(open()).toBe(true);
    c.dismiss();
    vi.advanceTimersByTime(110);
    expect(open()).toBe(false);
  });

  // What a program the panel started does to it, however the panel was held open: closed at once,
  // whatever holds it, until the pointer has left; then only the pointer opens it again.
  test.each<[string, () => void]>([
    ['Ctrl+Space under the pointer', () => (c.setHover(true), c.togglePin())],
    ['the tray, then the pointer', () => (c.pinOpen(), c.setHover(true))],
    ['dropped files, then the pointer', () => (c.softOpen(), c.setHover(true))],
    ['dropped files under the pointer', () => (c.setHover(true), c.softOpen())],
  ])('a dismissal of a panel held open by %s lasts until the pointer has left', (_, hold) => {
    hold();
    expect(open()).toBe(true);
    c.dismiss();
    expect(open()).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(open()).toBe(false);
    c.setHover(false);
    vi.advanceTimersByTime(5000);
    expect(open()).toBe(false);
    c.setHover(true);
    expect(open()).toBe(true);
    c.setHover(false);
    vi.advanceTimersByTime(110);
    expect(open()).toBe(false);
  });

  test('listeners hear each change once', () => {
    const seen = vi.fn();
    c.subscribe(seen);
    c.setHover(true);
    c.setHover(true);
    expect(seen).toHaveBeenCalledTimes(1);
  });
});
