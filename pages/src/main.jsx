// Start-up of the page script, in this order: language library, crash reporting, router, render.
import 'overlayscrollbars/overlayscrollbars.css';
import 'swiper/css';
import 'swiper/css/pagination';
import { OverlayScrollbarsComponent } from 'overlayscrollbars-react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router';
import { startCrashReporting } from './shell/crash.js';
import { setUpI18n } from './shell/i18n.js';
import RootProvider from './shell/RootProvider.jsx';
import { markShellStart } from './shell/ready.js';
import { createRouter, loadOwnPage } from './shell/router.jsx';
// The global section of the stylesheet comes after every component's rules; it opens with the
// faces of the page font.
import 'pretendard/dist/web/variable/pretendardvariable-dynamic-subset.css';
import './styles/global.css';

markShellStart();
const i18n = setUpI18n();
startCrashReporting();
const router = createRouter();
const ownPage = loadOwnPage();

// Scrollbars appear only while the content scrolls and hide 1300 ms after it stops.
const scrollbarOptions = { scrollbars: { autoHide: 'scroll', autoHideDelay: 1300 } };

// The page's own script comes first: the page renders with the shell, in its first frame.
ownPage.then(() =>
  createRoot(document.getElementById('root')).render(
    <StrictMode>
      <OverlayScrollbarsComponent defer options={scrollbarOptions} style={{ height: '100%' }}>
        <RootProvider i18n={i18n}>
          <RouterProvider router={router} />
        </RootProvider>
      </OverlayScrollbarsComponent>
    </StrictMode>,
  ),
);
