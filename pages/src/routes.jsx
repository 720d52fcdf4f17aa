import Placeholder from './pages/Placeholder.jsx';

// Every configured window's route, the capture overlay and "/server"; no "/" and no catch-all.
const paths = [
  ['/welcome', 'welcome'],
  ['/info', 'info'],
  ['/setting', 'setting'],
  ['/update-history', 'update-history'],
  ['/exit', 'exit'],
  ['/shortcut-auth', 'shortcut-auth'],
  ['/account', 'account'],
  ['/website-language', 'website-language'],
  ['/error', 'error'],
  ['/capture-auth', 'capture-auth'],
  ['/capture', 'capture'],
  ['/server', 'server'],
];

export const routes = paths.map(([path, name]) => ({ path, element: <Placeholder name={name} /> }));
