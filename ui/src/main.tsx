import { createRoot } from 'react-dom/client';
import '@fontsource-variable/inter/opsz.css';
import './styles/fonts.css';
import './styles/base.css';
import './styles/notch.css';
import './styles/panel.css';
import './styles/tool-base.css';
import './styles/deck.css';
import { App } from './components/App';
import { applyRootAttributes, loadSettings } from './lib/settings';

// The settings are read and applied before the first render, so the first
// frame already has the user's look.
const settings = loadSettings();
applyRootAttributes(settings);

const root = document.getElementById('root');
if (root) createRoot(root).render(<App initialSettings={settings} />);
