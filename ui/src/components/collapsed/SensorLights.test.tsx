import { render, screen } from '@testing-library/react';
import { expect, test } from 'vitest';
import { SensorLights } from './CollapsedView';

test.each([
  [{ mic: false, camera: false }, []],
  [{ mic: false, camera: true }, ['Camera in use']],
  [{ mic: true, camera: true }, ['Microphone in use', 'Camera in use']],
])('sensors %j light %j', (sensors, titles) => {
  const { container } = render(<SensorLights sensors={sensors} compact />);
  expect([...container.querySelectorAll('.privacy-light')].map((e) => e.getAttribute('title'))).toEqual(titles);
  if (titles.length === 0) expect(container.innerHTML).toBe('');
  else expect(screen.getByRole('group', { name: 'Sensors in use' }).className).toBe('privacy-lights is-compact');
});
