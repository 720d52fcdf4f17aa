// The routes of the local application: one per configured window, the capture overlay and the
// development stub. There is no "/" and no catch-all: a window's URL names exactly one page.
//
// Each page is a script of its own, read only by the window that shows it: a window then holds
// the shell, the kit and its own page, not every page's libraries (the carousel and the animation
// player stay with the welcome page, the markdown renderer with the update history). The first
// render waits for the page of the window's own path, so that the page and its listeners come up
// in the same frame as the shell, without an empty frame between (which the renderer would hold
// for a while before showing the page).
import { lazy, Suspense, useEffect } from 'react';
import { createBrowserRouter } from 'react-router';
import App from './App.jsx';
import { markRouteReady } from './ready.js';
import RouteError from './RouteError.jsx';

const pageLoaders = {
  '/welcome': () => import('../pages/Welcome.jsx'),
  '/website-language': () => import('../pages/WebsiteLanguage.jsx'),
  '/info': () => import('../pages/Info.jsx'),
  '/server': () => import('../pages/Server.jsx'),
  '/account': () => import('../pages/Account.jsx'),
  '/exit': () => import('../pages/QuitAlert.jsx'),
  '/setting': () => import('../pages/Setting.jsx'),
  '/capture': () => import('../pages/Capture.jsx'),
  '/capture-auth': () => import('../pages/CaptureAuth.jsx'),
  '/update-history': () => import('../pages/UpdateHistory.jsx'),
  '/error': () => import('../pages/Error.jsx'),
  '/shortcut-auth': () => import('../pages/ShortCutAuth.jsx'),
};

// The pages' rules are not split with their scripts: they stay in the shell's part of the one
// stylesheet, ahead of the global section, as when every page was part of the shell's script.
import.meta.glob('../pages/**/*.css', { eager: true });

// One load per page and document: the early start and the render share it.
const loads = new Map();
const loaded = new Map();
function loadPage(path) {
  if (!loads.has(path)) {
    loads.set(
      path,
      pageLoaders[path]().then((module) => {
        loaded.set(path, module.default);
        return module;
      }),
    );
  }
  return loads.get(path);
}

// Runs after the page's own effects (it comes after the page in the tree), so the page's
// listeners are registered by then.
function Ready({ path }) {
  useEffect(() => markRouteReady(path), [path]);
  return null;
}

function pageRoute(path) {
  const Lazy = lazy(() => loadPage(path));
  // A page whose script is already here renders in the same frame as the shell. Otherwise (its
  // load failed, or another route's page) it waits behind an empty boundary, and a failed load
  // reaches the route's error view.
  function Route() {
    const Page = loaded.get(path);
    if (Page) {
      return (
        <>
          <Page />
          <Ready path={path} />
        </>
      );
    }
    return (
      <Suspense fallback={null}>
        <Lazy />
        <Ready path={path} />
      </Suspense>
    );
  }
  Route.displayName = `Route(${path})`;
  return { path, Component: Route };
}

export const pageRoutes = Object.keys(pageLoaders).map(pageRoute);

/**
 * Starts loading the page that the address names; settles (never rejects) once its script is
 * here or has failed, at once for a path that names no page.
 */
export function loadOwnPage(path = typeof location === 'undefined' ? '' : location.pathname) {
  const own = path.replace(/\/$/, '');
  if (!Object.hasOwn(pageLoaders, own)) return Promise.resolve();
  return loadPage(own).then(
    () => undefined,
    () => undefined,
  );
}

/** The router over the page's history. */
export function createRouter() {
  return createBrowserRouter([{ Component: App, errorElement: <RouteError />, children: pageRoutes }]);
}
