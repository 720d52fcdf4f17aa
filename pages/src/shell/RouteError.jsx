// What a window shows when its path names no page or its page failed to render: the empty root
// layout (which still hands the theme on). A rendering failure is reported; an unknown path is
// not a fault of the page.
import { useEffect } from 'react';
import { isRouteErrorResponse, useRouteError } from 'react-router';
import App from './App.jsx';
import { Sentry } from './crash.js';

export default function RouteError() {
  const error = useRouteError();
  useEffect(() => {
    if (!isRouteErrorResponse(error)) Sentry.captureException(error);
  }, [error]);
  return (
    <App>
      <div data-route-error="" />
    </App>
  );
}
