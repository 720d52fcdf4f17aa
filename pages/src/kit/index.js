// The UI kit: small components shared by the pages; none of them calls the native side.
export { default as Button } from './Button.jsx';
export { default as Checkbox } from './Checkbox.jsx';
export { default as Collapse, CollapseContent, CollapseContext, CollapseTitle, useCollapseContext } from './Collapse.jsx';
export { default as Logo } from './Logo.jsx';
export { default as ProgressBar } from './ProgressBar.jsx';
export { default as RadioButtonGroup } from './RadioButtonGroup.jsx';
export { default as Spinner, dotWhiteJson, spinnerJson } from './Spinner.jsx';
export { default as Toast } from './Toast.jsx';
export { default as Tooltip } from './Tooltip.jsx';
