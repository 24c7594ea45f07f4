import { useState } from 'react';
import { readHabits, writeHabits, type Habits } from './habits';

const LETTERS = ['M', 'T', 'W', 'T', 'F', 'S', 'S'];

export function HabitRow() {
  const [habits, setHabits] = useState<Habits>(readHabits);
  const change = (next: Habits): void => {
    setHabits(next);
    writeHabits(next);
  };
  return (
    <section className="habit-row">
      <div className="eyebrow">Habits this week</div>
      {habits.on ? (
        <div className="habit-dots">
          {LETTERS.map((l, i) => (
            <button
              key={i}
              type="button"
              className={`habit-dot${habits.dots[i] ? ' is-on' : ''}`}
              aria-pressed={habits.dots[i]}
              onClick={() => change({ ...habits, dots: habits.dots.map((v, j) => (j === i ? !v : v)) })}
            >
              {l}
            </button>
          ))}
        </div>
      ) : null}
      <button type="button" className="text-btn" onClick={() => change({ ...habits, on: !habits.on })}>
        {habits.on ? 'Hide' : 'Track habits'}
      </button>
    </section>
  );
}
