// The routes of the local application: one per configured window, the capture overlay and the
// development stub. There is no "/" and no catch-all: a window's URL names exactly one page.
import { createBrowserRouter } from 'react-router';
import Account from '../pages/Account.jsx';
import Capture from '../pages/Capture.jsx';
import CaptureAuth from '../pages/CaptureAuth.jsx';
import ErrorPage from '../pages/Error.jsx';
import Info from '../pages/Info.jsx';
import QuitAlert from '../pages/QuitAlert.jsx';
import Server from '../pages/Server.jsx';
import Setting from '../pages/Setting.jsx';
import ShortCutAuth from '../pages/ShortCutAuth.jsx';
import UpdateHistory from '../pages/UpdateHistory.jsx';
import Website from '../pages/WebsiteLanguage.jsx';
import Welcome from '../pages/Welcome.jsx';
import App from './App.jsx';
import RouteError from './RouteError.jsx';

export const pageRoutes = [
  { path: '/welcome', Component: Welcome },
  { path: '/website-language', Component: Website },
  { path: '/info', Component: Info },
  { path: '/server', Component: Server },
  { path: '/account', Component: Account },
  { path: '/exit', Component: QuitAlert },
  { path: '/setting', Component: Setting },
  { path: '/capture', Component: Capture },
  { path: '/capture-auth', Component: CaptureAuth },
  { path: '/update-history', Component: UpdateHistory },
  { path: '/error', Component: ErrorPage },
  { path: '/shortcut-auth', Component: ShortCutAuth },
];

export function createRouter() {
  return createBrowserRouter([{ Component: App, errorElement: <RouteError />, children: pageRoutes }]);
}
