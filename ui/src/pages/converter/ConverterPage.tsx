import { useEffect, useRef, useState } from 'react';
import { ArrowLeftRight } from 'lucide-react';
import { getRates } from './rates';
import {
  convert, defaultPair, FIXED_CATEGORIES, formatNumber, isGood, moneyCategory, parseAmount, rateDate,
  type Category, type RatesReport,
} from './units';
import './converter.css';

type Status = 'idle' | 'loading' | 'missing';
const MULTIPLIERS = [1, 10, 100, 1000];

export default function ConverterPage() {
  const [categoryId, setCategoryId] = useState('length');
  const [from, setFrom] = useState('m');
  const [to, setTo] = useState('mm');
  const [amount, setAmount] = useState('100');
  const [table, setTable] = useState<RatesReport | null>(null);
  const [status, setStatus] = useState<Status>('idle');
  // Rates that arrive after the tool or the Money category was left are dropped.
  const onMoney = useRef(false);
  useEffect(() => () => void (onMoney.current = false), []);

  const money = moneyCategory(table);
  const categories: Category[] = [...FIXED_CATEGORIES, money];
  const category = categories.find((c) => c.id === categoryId) ?? categories[0]!;

  const choose = (c: Category): void => {
    setCategoryId(c.id);
    onMoney.current = c.id === 'money';
    const pair = defaultPair(c);
    if (pair) {
      setFrom(pair[0]);
      setTo(pair[1]);
    }
    if (c.id !== 'money' || isGood(table)) return;
    setStatus('loading');
    void getRates().then((result) => {
      if (!onMoney.current) return;
      if (!isGood(result)) return setStatus('missing');
      setTable(result);
      setStatus('idle');
      const pair2 = defaultPair(moneyCategory(result));
      if (pair2) {
        setFrom(pair2[0]);
        setTo(pair2[1]);
      }
    });
  };

  const fromUnit = category.units.find((u) => u.id === from);
  const toUnit = category.units.find((u) => u.id === to);
  const value = parseAmount(amount);
  const result = value != null && fromUnit && toUnit ? convert(value, fromUnit, toUnit) : null;
  const isMoney = category.id === 'money';

  let line: React.ReactNode;
  if (isMoney && status === 'loading') line = 'Fetching live rates…';
  else if (isMoney && status === 'missing') line = 'Rates offline';
  else if (result == null) line = 'Enter an amount';
  else
    line = (
      <>
        {`${amount} ${fromUnit!.label} = `}
        <strong>{formatNumber(result)}</strong>
        {` ${toUnit!.label}`}
      </>
    );

  return (
    <div className="units-page">
      <div className="units-cats">
        {categories.map((c) => (
          <button key={c.id} type="button" className={`units-cat${c.id === category.id ? ' is-active' : ''}`} aria-pressed={c.id === category.id} onClick={() => choose(c)}>
            {c.label}
          </button>
        ))}
      </div>
      <div className="units-row">
        <input className="units-amount" inputMode="decimal" aria-label="Amount" placeholder="0" value={amount} onChange={(e) => setAmount(e.target.value)} />
        <select aria-label="From unit" value={from} onChange={(e) => setFrom(e.target.value)}>
          {category.units.map((u) => (
            <option key={u.id} value={u.id}>{u.label}</option>
          ))}
        </select>
        <button
          type="button"
          className="units-swap"
          aria-label="Swap units"
          title="Swap"
          onClick={() => {
            setFrom(to);
            setTo(from);
          }}
        >
          <ArrowLeftRight size={14} aria-hidden="true" />
        </button>
        <select aria-label="To unit" value={to} onChange={(e) => setTo(e.target.value)}>
          {category.units.map((u) => (
            <option key={u.id} value={u.id}>{u.label}</option>
          ))}
        </select>
      </div>
      <div className="units-result" aria-live="polite">{line}</div>
      {isMoney && result != null && from !== to && value !== 0 && table ? (
        <div className="units-rate">
          {`1 ${from} = ${formatNumber(result / value!)} ${to}`}
          {table.date ? ` · ${rateDate(table.date)}` : ''}
        </div>
      ) : null}
      {result != null ? (
        <table className="units-scale">
          <tbody>
            {MULTIPLIERS.map((m) => (
              <tr key={m}>
                <td>{`${formatNumber(value! * m)} ${fromUnit!.label}`}</td>
                <td><strong>{formatNumber(convert(value! * m, fromUnit!, toUnit!))}</strong></td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
    </div>
  );
}
