import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import { invoke } from './native.js';
import { routes } from './routes.jsx';

const router = createBrowserRouter(routes);

invoke('plugin:theme|get_theme').catch(() => {});

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
